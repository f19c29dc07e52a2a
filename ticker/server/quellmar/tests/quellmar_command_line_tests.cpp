// The quellmar program's command line as separate runs: the options and their exit codes, the
// registration switches against a private registry, and the single-instance guard. None of
// these runs opens a port.
#include <string>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"

using namespace quellmar_test;

namespace {

const char service_key[] = "SYSTEM\\CurrentControlSet\\Services\\Quellmar";

}  // namespace

BOOST_FIXTURE_TEST_CASE(options_end_the_run_with_their_text_and_code, quellmar_fixture) {
    const struct {
        words arguments;
        int status;
        const char* out_starts;
    } rows[] = {
        {{"--help"}, 1, "Allowed options:\n  --help "},
        {{"--help", "--port", "5"}, 1, "Allowed options:\n"},
        {{"--port", "5", "--help"}, 1, "Allowed options:\n"},
        // COM starts a local server with this argument; it is no option.
        {{"-Embedding", "--help"}, 1, "Allowed options:\n"},
        {{"--log-level", "101"}, 255, "Log level must be in [0-100]\n"},
        {{"--log-level", "-1"}, 255, "Log level must be in [0-100]\n"},
        {{"--bogus"}, 255, "Error: "},
        {{"--port", "abc"}, 255, "A specified option has an invalid value: "},
        {{"--log-level", "1e3"}, 255, "A specified option has an invalid value: "},
        {{"--port", "65536"}, 255, "Port must be in [0-65535]\n"},
        {{"--port", "-1"}, 255, "Port must be in [0-65535]\n"},
        // Command lines the parser refuses in other ways end the same way as an unknown option.
        {{"--port", "1", "--port", "2"}, 255, "Error: "},
        {{"--help=yes"}, 255, "Error: "},
        {{"--port"}, 255, "Error: "},
    };
    for (auto const& row : rows) {
        std::string line;
        for (std::string const& word : row.arguments) line += word + " ";
        BOOST_TEST_CONTEXT(line) {
            std::unique_ptr<child_process> child = run(row.arguments);
            BOOST_TEST(child->exit_code == row.status);
            const std::string out = child->out();
            BOOST_TEST(out.compare(0, std::string(row.out_starts).size(), row.out_starts) == 0, out);
            BOOST_TEST(child->err() == "");
            // A refused command line opens nothing: no log file.
            BOOST_TEST(log_text() == "");
        }
    }
}

BOOST_FIXTURE_TEST_CASE(registration_switches_register_and_unregister_the_server_and_the_service, quellmar_fixture) {
    const std::string program = QUELLMAR;
    const struct {
        words arguments;
        bool registered;
        bool service;
    } rows[] = {
        {{"--RegServer"}, true, false},
        {{"--Service"}, true, true},
        // Service counts only when no other registration switch is given.
        {{"/regserver", "-service"}, true, false},
        {{"-SERVICE"}, true, true},
        {{"-UnregServer"}, false, false},
        // The elevated run itself registers in place.
        {{"--regserver", "--elevated"}, true, false},
        {{"/unregserver"}, false, false},
    };
    for (auto const& row : rows) {
        std::string line;
        for (std::string const& word : row.arguments) line += word + " ";
        BOOST_TEST_CONTEXT(line) {
            std::unique_ptr<child_process> child = run(row.arguments);
            BOOST_TEST(child->exit_code == 0);
            BOOST_TEST(child->err() == "");
            BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, module_app_id_key) == row.registered);
            BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, server_app_id_key) == row.registered);
            BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, type_library_key) == row.registered);
            BOOST_TEST(text_value(HKEY_CLASSES_ROOT, std::string(class_key) + "\\LocalServer32", "") ==
                       (row.registered ? program : "<none>"));
            BOOST_TEST(text_value(HKEY_CLASSES_ROOT, module_app_id_key, "LocalService") ==
                       (row.service ? "Quellmar" : "<none>"));
            BOOST_TEST(text_value(HKEY_LOCAL_MACHINE, service_key, "ImagePath") ==
                       (row.service ? "\"" + program + "\"" : "<none>"));
            BOOST_TEST((text_value(HKEY_LOCAL_MACHINE, service_key, "DependOnService").find("RPCSS") !=
                        std::string::npos) == row.service);
        }
    }
    // What the registration does not own stays.
    BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, "AppID"));
    BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, "CLSID"));
}

BOOST_FIXTURE_TEST_CASE(a_second_instance_is_refused_but_registration_is_not, quellmar_fixture) {
    // Another process holds the instance's name, as a running quellmar does.
    HANDLE first = CreateSemaphoreA(nullptr, 0, 64, "QUELLMAR_SINGLETON");
    BOOST_REQUIRE(first != nullptr);
    for (words const& arguments : {words{}, words{"--help"}, words{"--log-level", "500"}}) {
        std::unique_ptr<child_process> child = run(arguments);
        BOOST_TEST(child->exit_code == 1);
        BOOST_TEST(child->err() == "An instance of Nuv|Ticker Service is already running.\n");
        BOOST_TEST(child->out() == "");
    }
    std::unique_ptr<child_process> registration = run({"--RegServer"});
    BOOST_TEST(registration->exit_code == 0);
    BOOST_TEST(registration->err() == "");
    CloseHandle(first);
    // Once the holder has let go, the next run is the only one.
    std::unique_ptr<child_process> alone = run({"--help"});
    BOOST_TEST(alone->exit_code == 1);
    BOOST_TEST(alone->err() == "");
    BOOST_TEST(alone->out().compare(0, 16, "Allowed options:") == 0);
}
