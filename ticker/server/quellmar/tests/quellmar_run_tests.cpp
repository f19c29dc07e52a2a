// Whole runs of the quellmar program: the start-up decision (never registered, direct run,
// service run without and with a service manager), the stop by signal, tickertalk on its port,
// the log file and its header, the ready line, where the log goes in a direct and in a service
// run, what the option to ignore inactive hub entries changes for the renderer, a tickertalk port
// that cannot be opened, and what another account can do to a run. Every run tries the event
// server's fixed port 6300, so these tests hold the fixed-port lock.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <boost/test/unit_test.hpp>

#include "fake_data_hub.hpp"
#include "quellmar_process_support.hpp"
#include "support/occurrences.hpp"
#include "support/pseudo_terminal.h"
#include "support/named_objects.h"
#include "support/returning_member.h"
#include "support/set_aside_entries.h"
#include "support/stranger.h"

using namespace quellmar_test;

BOOST_FIXTURE_TEST_CASE(start_up_decides_by_the_registration_and_the_service_manager, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;  // null: never registered
        const char* pal_service;
        int stop_signal;  // 0: it ends by itself
        int status;
        bool logs;
        const char* debug_output;  // what the debugger output holds, when not null
        const char* says;          // the error stream's text: a run that cannot start says why
    } rows[] = {
        {"never registered", nullptr, nullptr, 0, 2, false, nullptr,
         "quellmar: not registered: run quellmar --RegServer (or quellmar --Service to run it as a service)\n"},
        {"direct run", "--RegServer", nullptr, SIGTERM, 0, true, nullptr, ""},
        {"direct run, Ctrl-C", "--RegServer", nullptr, SIGINT, 0, true, nullptr, ""},
        // 1063: the program was not started by the service manager.
        {"service run without a service manager", "--Service", nullptr, 0, 1063 & 0xFF, false, nullptr,
         "quellmar: registered as a service: start it with systemctl start quellmar, or register it with quellmar "
         "--RegServer to run it by hand\n"},
        {"service run under the service manager", "--Service", "1", SIGTERM, 0, true,
         "Ticker service started as SERVICE\n", ""},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            if (row.registration != nullptr) BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
            environment_value forced_here("PAL_SERVICE", row.pal_service);
            const int port = free_port();
            std::unique_ptr<child_process> program = start({"--port", std::to_string(port), "--log-level", "100"});
            if (row.stop_signal != 0) {
                std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
                BOOST_TEST_REQUIRE((client != nullptr), program->err());
                BOOST_TEST(ask(*client, "1", "AddTicker news") == "ok");
                BOOST_TEST(ask(*client, "2", "ListTickers") == "ok {5}news\n");
                // While it runs, a second one is refused.
                std::unique_ptr<child_process> second = run({"--help"});
                BOOST_TEST(second->exit_code == 1);
                BOOST_TEST(second->err() == "An instance of Nuv|Ticker Service is already running.\n");
                BOOST_TEST_REQUIRE(program->stop(row.stop_signal, std::chrono::seconds(60)));
            } else {
                BOOST_TEST_REQUIRE(program->wait_for_exit(std::chrono::seconds(60)));
            }
            BOOST_TEST(program->exit_code == row.status);
            BOOST_TEST(program->err() == row.says);
            int files = 0;
            const std::string log = record_texts(log_text(&files));
            BOOST_TEST(files == (row.logs ? 1 : 0));
            if (row.logs) {
                BOOST_TEST(log.find("Nuv | Ticker Service\n") != std::string::npos);
                BOOST_TEST(log.find(std::string(soft_shutdown) + soft_shutdown_banner +
                                    "Ticker service soft shutdown\n" + soft_shutdown_banner) != std::string::npos,
                           log);
            }
            if (row.debug_output != nullptr)
                BOOST_TEST(file_text(debug_output).find(row.debug_output) != std::string::npos);
            // Each row starts from an empty log folder and no registration.
            std::error_code ignored;
            std::filesystem::remove_all(log_folder, ignored);
            BOOST_TEST(run({"--UnregServer"})->exit_code == 0);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(a_registry_folder_that_is_a_file_is_named_in_the_message, quellmar_fixture) {
    const std::string file = registry.root + "/not-a-folder";
    std::ofstream(file) << "x";
    environment_value registry_here("PAL_REGISTRY_DIR", file.c_str());
    std::unique_ptr<child_process> program = run({"--port", std::to_string(free_port())});
    BOOST_TEST(program->exit_code == 2);
    BOOST_TEST(program->err() == "quellmar: the registry folder " + file +
                                     " is not a folder, so the program's registration cannot be read: remove what is "
                                     "there, or set PAL_REGISTRY_DIR to another folder\n");
}

// A registry that holds a file where a root or another key belongs cannot be read; that is not
// the same as a registration never made, and the message says which file stands in the way.
BOOST_FIXTURE_TEST_CASE(a_file_where_a_registry_key_belongs_is_named_in_the_message, quellmar_fixture) {
    const struct {
        const char* name;
        std::string in_the_way;  // below the registry folder
    } rows[] = {
        {"the root key", "HKEY_LOCAL_MACHINE"},
        {"the AppID key", "HKEY_LOCAL_MACHINE/k_software/k_classes/k_appid"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            std::filesystem::remove_all(registry.registry);
            const std::string file = registry.registry + "/" + row.in_the_way;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::ofstream(file) << "x";
            std::unique_ptr<child_process> program = run({"--port", std::to_string(free_port())});
            BOOST_TEST(program->exit_code == 2);
            BOOST_TEST(program->err() == "quellmar: the registry in " + registry.registry +
                                             " holds a file where a key's folder belongs (" + file +
                                             "), so the program's registration cannot be read: remove that file and "
                                             "register again (quellmar --RegServer)\n");
        }
    }
}

// "Already running" only when another instance holds the single-instance object; a folder that
// cannot hold it says what failed and where, with the same exit code.
BOOST_FIXTURE_TEST_CASE(a_single_instance_object_that_cannot_be_made_is_said_as_it_is, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    enum class folder_is { open_to_all, a_file, holding_another_objects_file };
    const struct {
        const char* name;
        folder_is state;
        const char* error;
    } rows[] = {
        {"a folder every account may write", folder_is::open_to_all, "(0x00000005) Access is denied."},
        {"a file in the folder's place", folder_is::a_file, "(0x00000003) The system cannot find the path specified."},
        {"a file of the object's name that its mark names as another object", folder_is::holding_another_objects_file,
         "(0x00000005) Access is denied."},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            std::filesystem::remove_all(objects.folder);
            if (row.state == folder_is::a_file) {
                std::ofstream(objects.folder) << "x";
            } else {
                BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0);
                if (row.state == folder_is::open_to_all) ::chmod(objects.folder.c_str(), 0777);
                if (row.state == folder_is::holding_another_objects_file) {
                    const std::string file = objects.object_file("QUELLMAR_SINGLETON");
                    std::ofstream(file) << "";
                    struct stat status;
                    BOOST_REQUIRE(::stat(file.c_str(), &status) == 0);
                    std::ofstream(file + "#mark")
                        << "named object semaphore " << status.st_dev << " " << status.st_ino << " 0 OTHER_SINGLETON\n";
                }
            }
            std::unique_ptr<child_process> program = run({"--port", std::to_string(free_port())});
            BOOST_TEST(program->exit_code == 1);
            const std::string err = program->err();
            BOOST_TEST(err.find("already running") == std::string::npos, err);
            BOOST_TEST(err.find("quellmar: the single-instance object QUELLMAR_SINGLETON cannot be made in the "
                                "object folder " +
                                objects.folder + ": " + row.error + "\n") != std::string::npos,
                       err);
            std::filesystem::remove_all(objects.folder);
        }
    }

    // An account that may not enter the folder: the nobody account, in root's private folder.
    if (!is_root()) return;
    BOOST_REQUIRE(::chmod(objects.root.c_str(), 0755) == 0);
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0);
    std::unique_ptr<child_process> program = run_program(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", QUELLMAR, "--port", std::to_string(free_port())});
    BOOST_TEST(program->exit_code == 1);
    BOOST_TEST(program->err() ==
                   "quellmar: the single-instance object QUELLMAR_SINGLETON cannot be made in the "
                   "object folder " +
                       objects.folder + ": (0x00000005) Access is denied.\n",
               program->err());
}

// Started with the login default of 1,024 descriptors below a higher hard limit, it serves with
// the hard limit.
BOOST_FIXTURE_TEST_CASE(with_its_defaults_it_answers_tickertalk_on_6301_and_writes_its_log_file, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    rlimit inherited{};
    BOOST_TEST_REQUIRE(::getrlimit(RLIMIT_NOFILE, &inherited) == 0);
    rlimit login = inherited;
    login.rlim_cur = std::min<rlim_t>(1024, inherited.rlim_max);
    BOOST_TEST_REQUIRE(::setrlimit(RLIMIT_NOFILE, &login) == 0);
    std::unique_ptr<child_process> program = start({});
    ::setrlimit(RLIMIT_NOFILE, &inherited);
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, 6301);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    BOOST_TEST(ask(*client, "a", "ListTickers") == "ok");
    // The soft and hard limits as the kernel keeps them for the process.
    std::ifstream limits("/proc/" + std::to_string(program->pid()) + "/limits");
    std::string soft, hard;
    for (std::string line; std::getline(limits, line);)
        if (line.compare(0, 14, "Max open files") == 0) std::istringstream(line.substr(14)) >> soft >> hard;
    BOOST_TEST(soft == hard);
    BOOST_TEST(hard == (inherited.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(inherited.rlim_max)));
    client.reset();
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0);
    int files = 0;
    const std::string log = record_texts(log_text(&files));
    BOOST_TEST(files == 1);
    // The header with the product information beside the program, then the loop's start and end.
    BOOST_TEST(log.find("Nuv | Ticker Service\n") != std::string::npos);
    BOOST_TEST(log.find("Version: ") != std::string::npos, log);
    BOOST_TEST(log.find("Starting message loop.\n") != std::string::npos);
    BOOST_TEST(log.find(soft_shutdown) != std::string::npos);
}

// A ticker name longer than its objects' names can hold is refused at once, whatever its
// length: the service goes on answering another connection meanwhile, and the log says it in
// a line, with the length of a name longer than any ticker's.
BOOST_FIXTURE_TEST_CASE(a_ticker_name_too_long_for_its_objects_holds_up_nothing_and_floods_no_log, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const int port = free_port();
    std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    tcp_test_client probe(port);
    BOOST_TEST(ask(probe, "p", "ListTickers") == "ok");
    const std::size_t log_before = log_text().size();

    const std::string refused = "error {49}Ticker name too long for the names of its objects";
    for (const std::size_t length : {std::size_t(249), std::size_t(250), std::size_t(16u << 20)}) {
        BOOST_TEST_CONTEXT("a name of " << length << " bytes") {
            const std::string request =
                "1 AddTicker {" + std::to_string(length) + "}" + std::string(length, 'n') + "\r\n";
            std::atomic<bool> replied(false);
            std::atomic<int> probes_before_reply(0);
            std::atomic<long long> worst_ms(0);
            std::atomic<bool> probes_answered(true);
            // The probe asks again and again, on its own connection, until the reply is in.
            std::thread probing([&] {
                while (!replied) {
                    const auto asked = std::chrono::steady_clock::now();
                    if (!probe.send_all("p ListTickers\r\n") || probe.next_line(std::chrono::seconds(10)) != "p ok") {
                        probes_answered = false;
                        return;
                    }
                    const long long took =
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                            .count();
                    if (took > worst_ms) worst_ms = took;
                    if (!replied) ++probes_before_reply;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            std::thread sending([&] { client->send_all(request); });
            const std::string reply = client->next_line(std::chrono::seconds(60));
            replied = true;
            sending.join();
            probing.join();
            BOOST_TEST(reply == "1 " + refused);
            BOOST_TEST(probes_answered);
            BOOST_TEST(worst_ms < 100);
            // The probe was answered while the long request was read.
            if (length > 1000) BOOST_TEST(probes_before_reply > 0);
        }
    }
    // The longest name that fits makes a ticker, in any script; one character more is refused.
    BOOST_TEST(ask(*client, "2", "AddTicker " + std::string(248, 'n')) == "ok");
    std::string cjk;
    for (int i = 0; i < 248; ++i) cjk += "\xE4\xB8\xAD";
    BOOST_TEST(ask(*client, "3", "AddTicker " + cjk) == "ok");
    BOOST_TEST(ask(*client, "4", "AddTicker " + cjk + "\xE4\xB8\xAD") == refused);
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    const std::string log = log_text();
    BOOST_TEST(log.size() - log_before < 10000u);
    // The name is read as far as a ticker's name can go, and its length is told.
    BOOST_TEST(log.find("AddTicker: a ticker name of 16777216 bytes, read as its first 745: no ticker has a "
                        "longer one\n") != std::string::npos);
    // Each refusal is a line of its own, and no line carries the name itself.
    BOOST_TEST(occurrences(log, "AddTicker: Ticker name too long for the names of its objects\n") == 4);
    BOOST_TEST(log.find(std::string(249, 'n')) == std::string::npos);
}

BOOST_FIXTURE_TEST_CASE(the_log_says_where_it_serves_and_on_which_system, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const std::string socket = objects.folder + "/com-{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}";
    const std::string ready = "Ready: tickertalk on port 6301, event server on port 6300, COM server socket " + socket;
    std::unique_ptr<child_process> program = start({});
    BOOST_TEST_REQUIRE(wait_for_log(ready + "\n", std::chrono::seconds(30)), log_text() + program->err());
    // The line names a socket that is there, and ports that answer.
    struct stat status;
    BOOST_TEST((::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)));
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, 6301);
    BOOST_TEST_REQUIRE((client != nullptr));
    BOOST_TEST(ask(*client, "a", "ListTickers") == "ok");
    client.reset();
    tcp_test_client listener(6300);
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    const std::string log = record_texts(log_text());
    // The Windows version callers compare, and the Linux system beneath it.
    struct utsname names;
    BOOST_REQUIRE(::uname(&names) == 0);
    BOOST_TEST(log.find("OS: 6.0.6002sp2.0(0x00000000,1)\nSystem: Linux " + std::string(names.release) + ", ") !=
                   std::string::npos,
               log);
    // Ready once the class object is published, right before the loop serves.
    BOOST_TEST(log.find("Starting message loop.\n" + ready + "\n") != std::string::npos, log);
    // Its standard output is a file, not a terminal: the line is there plain, and alone.
    BOOST_TEST(program->out() == ready + "\n");
}

// The options' outer bounds are taken, and the log level decides what the log file holds: at 0
// not even the ready line (level 40), which the standard output has all the same.
BOOST_FIXTURE_TEST_CASE(the_outer_bounds_of_port_and_log_level_are_taken, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const struct {
        int port;
        const char* level;
        bool ready_logged;
    } rows[] = {
        {65535, "0", false},
        {free_port(), "100", true},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT("port " << row.port << ", log level " << row.level) {
            std::unique_ptr<child_process> program =
                start({"--port", std::to_string(row.port), "--log-level", row.level});
            std::unique_ptr<tcp_test_client> client = connect_when_open(*program, row.port);
            BOOST_TEST_REQUIRE((client != nullptr), program->out() + program->err());
            BOOST_TEST(ask(*client, "a", "ListTickers") == "ok");
            client.reset();
            BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
            BOOST_TEST(program->exit_code == 0);
            const std::string ready = "Ready: tickertalk on port " + std::to_string(row.port) + ", ";
            BOOST_TEST(program->out().compare(0, ready.size(), ready) == 0, program->out());
            const std::string log = log_text();
            BOOST_TEST((log.find(ready) != std::string::npos) == row.ready_logged, log);
            std::error_code ignored;
            std::filesystem::remove_all(log_folder, ignored);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(the_ready_line_says_when_the_event_server_could_not_listen, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    // Another program holds the event server's port.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(6300);
    // As the servers do, so that connections of earlier runs waiting out their close on the
    // port do not keep it from this holder.
    const int reuse = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    const int port = free_port();
    std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
    BOOST_TEST(wait_for_log("Ready: tickertalk on port " + std::to_string(port) +
                                ", no event server (it could not listen), COM server socket ",
                            std::chrono::seconds(30)),
               log_text());
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    ::close(holder);
    BOOST_TEST(program->exit_code == 0);
    // The system's text first, then the port and what it means for the run.
    BOOST_TEST(program->err().find("Could not start event server: bind failed: (0x00002740) ") == 0u, program->err());
    BOOST_TEST(program->err().find("\nThe event server's port 6300 could not be opened, so log listeners cannot "
                                   "connect; the rest serves without it. Stop the program that holds port 6300 ") !=
                   std::string::npos,
               program->err());
}

BOOST_FIXTURE_TEST_CASE(a_direct_run_logs_to_the_console_and_a_service_run_to_its_file_alone, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;
        const char* pal_service;
        bool console_shows_the_log;
        bool on_terminal;  // else the standard output and error are files
    } rows[] = {
        {"direct run", "--RegServer", nullptr, true, true},
        {"service run under the service manager", "--Service", "1", false, true},
        // Nor does a service write the ready line a direct run gives a script on its output.
        {"service run with its output in files", "--Service", "1", false, false},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
            environment_value forced_here("PAL_SERVICE", row.pal_service);
            // The console target writes only to a terminal: the program's standard output and
            // error are one.
            pseudo_terminal console;
            const int port = free_port();
            const words arguments{"--port", std::to_string(port)};
            std::unique_ptr<child_process> program = row.on_terminal ? start_on(console, arguments) : start(arguments);
            // The file log fills: the header, then the ready line.
            BOOST_TEST_REQUIRE(
                wait_for_log("Ready: tickertalk on port " + std::to_string(port), std::chrono::seconds(30)),
                log_text());
            BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
            BOOST_TEST(program->exit_code == 0);
            const std::string log = record_texts(log_text());
            BOOST_TEST(log.find("Nuv | Ticker Service\n") != std::string::npos);
            BOOST_TEST(log.find("Ticker service soft shutdown\n") != std::string::npos);
            const std::string shown = row.on_terminal ? console.read_available() : program->out() + program->err();
            if (row.console_shows_the_log) {
                for (const char* text : {"Nuv | Ticker Service", "Starting message loop.", "Ready: tickertalk on port ",
                                         "Ticker service soft shutdown"})
                    BOOST_TEST(shown.find(text) != std::string::npos, text << " in " << shown);
            } else {
                BOOST_TEST(shown == "");
            }
            std::error_code ignored;
            std::filesystem::remove_all(log_folder, ignored);
        }
    }
}

namespace {

// Plays the renderer once: asks for the ticker's next element and returns what channel_reader
// printed of it.
std::string read_element(quellmar_fixture& fixture, std::string const& ticker) {
    std::unique_ptr<child_process> reader = fixture.run_program(CHANNEL_READER, {"--time-limit", "30", ticker});
    BOOST_TEST(reader->exit_code == 0, reader->err());
    return reader->out();
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(ignoring_inactive_hub_groups_keeps_their_inactive_entries_from_the_renderer, quellmar_fixture) {
    // The hub's group: one entry switched off, one on.
    fake_data_hub hub(
        "<GROUP id=\"stocks\"><SECURITIES>"
        "<SECURITY id=\"HALT\"><shortname>Halted Holdings</shortname><active>0</active></SECURITY>"
        "<SECURITY id=\"LIVE\"><shortname>Live Industries</shortname><active>1</active></SECURITY>"
        "</SECURITIES></GROUP>");
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    for (const bool ignore_inactive : {false, true}) {
        BOOST_TEST_CONTEXT((ignore_inactive ? "with" : "without") << " --ignore-inactive-kx-groups") {
            const int port = free_port();
            words arguments{"--port", std::to_string(port)};
            if (ignore_inactive) arguments.push_back("--ignore-inactive-kx-groups");
            std::unique_ptr<child_process> program = start(arguments);
            std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
            BOOST_TEST_REQUIRE((client != nullptr), program->err());
            const std::string group = "<group name=\"stocks\"><defaultdesign>quote</defaultdesign><subscribeurl>" +
                                      hub.url() + "</subscribeurl></group>";
            BOOST_TEST(ask(*client, "1", "AddTicker news") == "ok");
            BOOST_TEST(ask(*client, "2",
                           "on_ticker news AddGroupAfterCurrent {" + std::to_string(group.size()) + "}" + group) ==
                       "ok");
            // Once the hub's entries have arrived, a few elements in a row, as the renderer takes
            // them: the carousel goes round the group's entries.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::string element;
            while ((element = read_element(*this, "news")).find("Live Industries") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {}
            BOOST_TEST_REQUIRE(element.find("Live Industries") != std::string::npos, element);
            std::string shown;
            for (int i = 0; i < 4; ++i) shown += read_element(*this, "news");
            BOOST_TEST(
                shown.find("design \"quote\"\npart \"shortname\" attribute \"control\" value \"Live Industries\"") !=
                    std::string::npos,
                shown);
            BOOST_TEST((shown.find("Halted Holdings") != std::string::npos) == !ignore_inactive, shown);
            client.reset();
            BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
            BOOST_TEST(program->exit_code == 0);
        }
    }
    BOOST_TEST(hub.requests() >= 2);
}

BOOST_FIXTURE_TEST_CASE(a_tickertalk_port_that_cannot_be_opened_ends_the_program_with_a_message, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    // Another program listens on the port without letting others share it.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    socklen_t length = sizeof address;
    BOOST_REQUIRE(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const int port = ntohs(address.sin_port);
    std::unique_ptr<child_process> program = run({"--port", std::to_string(port)});
    ::close(holder);
    BOOST_TEST(program->exit_code == 1);
    // One line that says why, with the port, the system's text and what to do, whatever the
    // event server said before it.
    const std::string port_text = std::to_string(port);
    const std::string why = "quellmar: cannot listen on tickertalk port " + port_text +
                            ": bind failed: (0x00002740) Only one usage of each socket address "
                            "(protocol/network address/port) is normally permitted. Give it another port with "
                            "--port N (below 1024 only root may listen), or stop the program that holds port " +
                            port_text + " (a quellmar or tickertalk_demo started before?).\n";
    const std::string err = program->err();
    BOOST_TEST_REQUIRE(err.size() >= why.size(), err);
    BOOST_TEST(err.compare(err.size() - why.size(), why.size(), why) == 0, err);
    BOOST_TEST((err.size() == why.size() || err[err.size() - why.size() - 1] == '\n'), err);
}

BOOST_FIXTURE_TEST_CASE(a_class_object_that_cannot_be_published_ends_the_run_with_its_code_in_the_log,
                        quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    // An object folder so deep that the class's socket path does not fit a socket address: COM
    // refuses the class object with the Windows error 206 as an HRESULT.
    const std::string deep_folder = registry.root + "/" + std::string(100, 'o');
    environment_value object_folder("PAL_OBJECT_DIR", deep_folder.c_str());
    std::unique_ptr<child_process> program = run({"--port", std::to_string(free_port())});
    BOOST_TEST(program->exit_code == 0xCE);
    // The reason is in the log, whole, although the process ends at once.
    BOOST_TEST(record_texts(log_text()).find("RegisterClassObjects: (0x800700ce) \n") != std::string::npos, log_text());
}

// Another account can neither stop a running service through its object folder nor keep it from
// starting by making that folder first; the refusal says why.
BOOST_FIXTURE_TEST_CASE(another_account_cannot_freeze_or_block_the_service_through_its_objects, quellmar_fixture) {
    if (!is_root()) return;
    ::chmod(objects.root.c_str(), 0755);  // the other account may look for the folder
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const int port = free_port();
    std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    {
        const std::string guard = objects.object_file(".guard");
        const std::string singleton = objects.object_file("QUELLMAR_SINGLETON");
        stranger holder([&guard] {
            const int descriptor = ::open(guard.c_str(), O_RDONLY | O_NOFOLLOW);
            return descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        });
        BOOST_TEST(!holder.succeeded);
        stranger remover([&singleton] { return ::unlink(singleton.c_str()) == 0; });
        BOOST_TEST(!remover.succeeded);
        // It goes on making objects, and a second instance is still refused.
        BOOST_TEST(ask(*client, "1", "AddTicker news") == "ok");
        BOOST_TEST(run({"--help"})->exit_code == 1);
    }
    client.reset();
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0);

    // A folder the other account made before the service started.
    ::chmod(objects.root.c_str(), 01777);
    const std::string folder = objects.folder;
    std::filesystem::remove_all(folder);
    stranger maker([&folder] { return ::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 01777) == 0; });
    BOOST_TEST_REQUIRE(maker.succeeded);
    std::unique_ptr<child_process> refused = start({"--port", std::to_string(free_port())});
    const bool ended = refused->wait_for_exit(std::chrono::seconds(30));
    if (!ended) refused->stop(SIGTERM, std::chrono::seconds(60));
    BOOST_TEST_REQUIRE(ended, "it started in a folder of another account");
    BOOST_TEST(refused->exit_code == 1);
    BOOST_TEST(refused->err().find("Named objects refused: the object folder " + folder +
                                   " may be written by every account (mode 1777)") != std::string::npos,
               refused->err());
}

BOOST_FIXTURE_TEST_CASE(an_account_without_local_share_gets_its_log_folder_made_private, quellmar_fixture) {
    // A home that lacks ".local", as a new account's may; "Common AppData" names the usual
    // folder in it, and the registry itself is elsewhere.
    const std::string home = registry.root + "/home";
    std::filesystem::create_directory(home);
    environment_value home_variable("HOME", home.c_str());
    const std::string share = home + "/.local/share";
    HKEY key = nullptr;
    BOOST_REQUIRE(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", 0,
                                KEY_SET_VALUE, &key) == 0);
    BOOST_REQUIRE(RegSetValueExA(key, "Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(share.c_str()),
                                 static_cast<DWORD>(share.size() + 1)) == 0);
    RegCloseKey(key);
    log_folder = share + "/Dolvu/Ticker Service";

    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const int port = free_port();
    std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    // An answer comes once the log is set up and the loop runs.
    BOOST_TEST(ask(*client, "1", "ListTickers") == "ok");
    client.reset();
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0, program->err());
    int files = 0;
    const std::string log = record_texts(log_text(&files));
    BOOST_TEST(files == 1);
    for (std::string const& made : {home + "/.local", share, share + "/Dolvu", log_folder}) {
        struct stat status;
        BOOST_TEST_REQUIRE(::stat(made.c_str(), &status) == 0, made);
        BOOST_TEST((status.st_mode & 07777) == 0700u, made);
    }
    // The header names the service's own purpose.
    BOOST_TEST(log.find("Purpose: ticker service: keeps named tickers and hands their elements to the renderer\n") !=
                   std::string::npos,
               log);
}

// Each file of a ticker's objects cut short, to nothing or to half, by an account of the object
// folder's group (a renderer's) or by the service's own account: the service answers every request
// after it (a Flush, a new group, a renderer's pull), goes on serving, and stops with 0. The group
// only reads the shared-memory files, so it cannot cut them at all; the service's view of one
// that was cut reads zero pages instead of ending the service with SIGBUS.
BOOST_FIXTURE_TEST_CASE(an_object_file_cut_short_does_not_end_the_service, quellmar_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(objects.folder.c_str(), 0, group) == 0 && ::chmod(objects.folder.c_str(), 01770) == 0);
    ::chmod(objects.root.c_str(), 0755);  // the member may pass through to the folder
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const int port = free_port();
    std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());

    const struct {
        const char* prefix;
        const char* suffix;
        bool member_may;  // whether the group's account may cut it
    } files[] = {
        {"mem", "", false},
        {"sections", "", false},
        {"sectionmutex", "#owner", true},
        {"event", "", false},  // a FIFO has no length to cut
    };
    const std::string group_text = "<group name=\"weather\"><section>Weather</section></group>";
    int number = 0;
    for (const bool member : {true, false}) {
        for (const auto& file : files) {
            for (const bool to_nothing : {true, false}) {
                const std::string ticker = "news" + std::to_string(++number);
                BOOST_TEST_CONTEXT((member ? "the group's account" : "the service's account")
                                   << " cuts " << file.prefix << file.suffix
                                   << (to_nothing ? " to nothing" : " to half")) {
                    BOOST_TEST_REQUIRE(ask(*client, "1", "AddTicker " + ticker) == "ok");
                    const std::string path = objects.object_file(file.prefix + ticker + file.suffix);
                    struct stat status;
                    BOOST_REQUIRE(::stat(path.c_str(), &status) == 0);
                    const off_t length = to_nothing ? 0 : status.st_size / 2;
                    const bool cut =
                        member ? stranger([&path, length] { return ::truncate(path.c_str(), length) == 0; }, {group})
                                     .succeeded
                               : ::truncate(path.c_str(), length) == 0;
                    BOOST_TEST(cut == (member ? file.member_may : !S_ISFIFO(status.st_mode)));

                    // Every request is answered: the slot cut to nothing fails the Flush with its
                    // reason (the empty record still fits in half of it).
                    const std::string flushed = ask(*client, "2", "on_ticker " + ticker + " Flush");
                    const bool slot_cut = cut && std::string(file.prefix) == "mem" && to_nothing;
                    if (slot_cut)
                        BOOST_TEST(flushed.find("error {") == 0u, flushed);
                    else
                        BOOST_TEST(flushed.find("ok") == 0u, flushed);
                    if (slot_cut) BOOST_TEST(flushed.find("mem" + ticker + " lost its file") != std::string::npos);
                    const std::string added = ask(*client, "3",
                                                  "on_ticker " + ticker + " AddGroupAfterCurrent {" +
                                                      std::to_string(group_text.size()) + "}" + group_text);
                    BOOST_TEST(added.find("<not the reply>") == std::string::npos, added);
                    // A renderer's pull: the service answers by handing the slot back (the event reset).
                    everyone_access everyone;
                    handle_guard event(CreateEventA(&everyone.attributes, TRUE, FALSE, ("event" + ticker).c_str()));
                    BOOST_REQUIRE(event.handle != nullptr);
                    BOOST_REQUIRE(SetEvent(event.handle));
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (WaitForSingleObject(event.handle, 0) == WAIT_OBJECT_0 &&
                           std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT);
                    BOOST_TEST(ask(*client, "4", "ListTickers").find("ok") == 0u);
                }
            }
        }
    }
    client.reset();
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0, "the service ended with status " << program->exit_code);
    // The log names each lost object once.
    const std::string log = record_texts(log_text());
    BOOST_TEST(log.find("The ticker's object memnews") != std::string::npos, log.substr(0, 2000));
}

namespace {

// The group of the object folder that the operator made by hand for the service, which the member's
// account joins.
const gid_t member_group = 4242;

// A run of the service in an object folder made as an operator makes it for a service whose
// renderers run under other accounts: of the service's account and a group of its own, sticky,
// which the members pass through to. Asked over tickertalk on a port of its own.
struct folder_by_hand_fixture : quellmar_fixture {
    const std::string folder = objects.folder;
    const int port = free_port();
    std::unique_ptr<child_process> program;
    std::unique_ptr<tcp_test_client> client;

    // Makes the folder, registers the program and starts it.
    void first_start() {
        BOOST_REQUIRE(::chmod(objects.root.c_str(), 0755) == 0);
        BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
        BOOST_REQUIRE(::chown(folder.c_str(), ::geteuid(), member_group) == 0);
        BOOST_REQUIRE(::chmod(folder.c_str(), 01770) == 0);
        BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
        start_serving();
    }
    void start_serving() {
        program = start({"--port", std::to_string(port)});
        client = connect_when_open(*program, port);
        BOOST_TEST_REQUIRE((client != nullptr), program->err());
    }
    // Stops it with SIGTERM; it ends with 0.
    void stop_serving() {
        client.reset();
        BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
        BOOST_TEST(program->exit_code == 0, "the service ended with status " << program->exit_code << ":\n"
                                                                             << program->err());
    }
};

// The line the service writes when it takes a name back.
std::string taken_back(std::string const& folder, std::string const& name, std::string const& held,
                       std::string const& what) {
    return "Named objects: the name " + name + " in the object folder " + folder + " was held by " + held +
           ", which is no object of this account's: " + what + " to make the object there\n";
}

// A file of the service's account in the object folder, of one name and of the mode.
void service_file_of_one_name(std::string const& path, mode_t mode) {
    struct stat status;
    BOOST_TEST_REQUIRE(::lstat(path.c_str(), &status) == 0, path);
    BOOST_TEST(status.st_uid == ::geteuid(), path);
    BOOST_TEST((status.st_mode & 07777) == mode, path);
    BOOST_TEST(status.st_nlink == 1u, path);
}

}  // namespace

// A member of the object folder's group links a file of the service's that the group may write (a
// ticker's section mutex or its owner file) under a name the service will make, as the system lets
// it. While the file's own name lives, the link is a second name, and
// AddTicker of that name takes it back, the file keeping its inode, mode and one name. Once its own
// name goes (DeleteTicker, or a stop), the link is the only name of a file of the service's, which
// the member can no longer remove: AddTicker answers ok all the same, in the same run and after a
// stop and a start; the service sets the file aside whole, never removing it, under a name of its
// inode and random digits, although the member made first each name that an older build, a
// constant or a counter would give, says so in one line, and no two entries set aside share digits.
BOOST_FIXTURE_TEST_CASE(a_members_link_that_outlives_its_files_name_keeps_no_ticker_name, folder_by_hand_fixture) {
    if (!is_root()) return;
    first_start();
    const std::string service = "a file of the account root (uid 0)";
    // The member links the file at the names, and makes first the names it would be set aside
    // under by a slip; the file's inode.
    auto member_links = [this](std::string const& file, std::vector<std::string> const& names) {
        struct stat status;
        BOOST_REQUIRE(::lstat((folder + "/" + file).c_str(), &status) == 0);
        stranger member(
            [this, &file, &names, &status] {
                for (std::string const& name : names)
                    if (::link((folder + "/" + file).c_str(), (folder + "/" + name).c_str()) != 0) return false;
                return make_aside_names_first(folder, status.st_ino);
            },
            {member_group});
        BOOST_REQUIRE(member.succeeded);
        return status.st_ino;
    };
    // The entry of that inode was set aside under one name, as the line says, with its one name;
    // the names made first are still the member's empty folders.
    std::vector<std::string> digits;
    auto set_aside = [this, &digits](ino_t inode, std::string const& said, std::string const& name,
                                     std::string const& held) {
        remove_aside_names_made_first(folder, inode);
        const std::vector<std::string> asides = aside_names(folder, inode);
        BOOST_TEST_REQUIRE(asides.size() == 1u);
        BOOST_TEST(said.find(taken_back(folder, name, held, "set it aside as " + asides.front())) != std::string::npos,
                   said);
        struct stat status;
        BOOST_TEST_REQUIRE(::lstat((folder + "/" + asides.front()).c_str(), &status) == 0);
        BOOST_TEST(status.st_ino == inode);
        BOOST_TEST(status.st_nlink == 1u);
        const std::string these = aside_digits(asides.front());
        BOOST_TEST(std::count(digits.begin(), digits.end(), these) == 0, asides.front() << " shares its digits");
        digits.push_back(these);
        BOOST_TEST(::unlink((folder + "/" + asides.front()).c_str()) == 0);
    };

    // While the ticker lives, a second name.
    BOOST_TEST_REQUIRE(ask(*client, "1", "AddTicker A") == "ok");
    const std::string owner = objects.object_file("sectionmutexA#owner");
    struct stat owner_before;
    BOOST_REQUIRE(::lstat(owner.c_str(), &owner_before) == 0);
    const ino_t owner_file = member_links("sectionmutexA#owner", {"memR"});
    BOOST_TEST(ask(*client, "2", "AddTicker R") == "ok");
    BOOST_TEST(program->err().find(taken_back(folder, "memR", "a second name of " + service, "removed it")) !=
                   std::string::npos,
               program->err());
    service_file_of_one_name(owner, 0660);
    struct stat owner_now;
    BOOST_REQUIRE(::lstat(owner.c_str(), &owner_now) == 0);
    BOOST_TEST(owner_now.st_ino == owner_before.st_ino);
    remove_aside_names_made_first(folder, owner_file);
    BOOST_TEST(ask(*client, "3", "DeleteTicker R") == "ok");

    // The ticker deleted: the link is the file's only name.
    member_links("sectionmutexA#owner", {"memR"});
    BOOST_TEST(ask(*client, "4", "DeleteTicker A") == "ok");
    BOOST_TEST(ask(*client, "5", "AddTicker R") == "ok");
    set_aside(owner_file, program->err(), "memR", service);
    service_file_of_one_name(objects.object_file("memR"), 0640);

    // Links left over a stop and a start: of a mutex's owner file at an element slot's name, and of
    // the mutex's file at a section area's.
    BOOST_TEST(ask(*client, "6", "AddTicker A") == "ok");
    const ino_t second_owner = member_links("sectionmutexA#owner", {"memS"});
    const ino_t mutex = member_links("sectionmutexA", {"sectionsS"});
    stop_serving();
    start_serving();
    BOOST_TEST(ask(*client, "1", "AddTicker S") == "ok");
    set_aside(second_owner, program->err(), "memS", service);
    set_aside(mutex, program->err(), "sectionsS", service);
    service_file_of_one_name(objects.object_file("memS"), 0640);
    service_file_of_one_name(objects.object_file("sectionsS"), 0640);
    stop_serving();
}

// A member of the object folder's group that puts its file back at the guard's name and at the
// next ticker's element slot each time the name goes (it watches the folder), so that its file
// stands there again between the service's taking the name back and its making of its own file as
// often as the member is the quicker. Rounds of a ticker made after the service's guard was removed
// (as a folder the operator made has none): the service either makes the ticker on a guard and a
// slot of its own (its account, modes 0660 and 0640, one name each) or refuses it with one line that
// names the member's account and what it did; it never serves on the member's file, nor refuses the
// member's file for another reason. Stopped with the member's file at the guard's name, it ends
// with 0, also when the handles it closes as the process ends are refused.
BOOST_FIXTURE_TEST_CASE(a_member_that_puts_its_file_back_never_has_it_served, folder_by_hand_fixture) {
    if (!is_root()) return;
    first_start();

    const int rounds = 16;
    std::vector<std::string> names{".guard"};
    for (int round = 1; round <= rounds; ++round) names.push_back("memround" + std::to_string(round));
    const std::string place = objects.root + "/member";
    BOOST_REQUIRE(::mkdir(place.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(place.c_str(), stranger_account::user, stranger_account::group) == 0);
    const std::string guard = objects.object_file(".guard");
    // Its file stands at the slots' names from the start.
    returning_member member(folder, place + "/kept", names, member_group);
    struct stat members;
    BOOST_REQUIRE(::lstat((place + "/kept").c_str(), &members) == 0);
    auto the_members = [&members](std::string const& path) {
        struct stat status;
        return ::lstat(path.c_str(), &status) == 0 && status.st_ino == members.st_ino;
    };
    // The service's guard goes, and the member's file takes its name.
    auto member_at_guard = [&the_members, &guard] {
        if (!the_members(guard)) BOOST_REQUIRE(::unlink(guard.c_str()) == 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!the_members(guard) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        BOOST_REQUIRE(the_members(guard));
    };
    const std::string put_back =
        " is held by a file of the account nobody (uid 65534), which is no object of this "
        "account's, put back each of the 4 times it was taken back to make ";
    int made = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string ticker = "round" + std::to_string(round);
        const std::string slot = objects.object_file("mem" + ticker);
        BOOST_TEST_CONTEXT(ticker) {
            member_at_guard();
            const std::string reply = ask(*client, "1", "AddTicker " + ticker);
            if (reply == "ok") {
                ++made;
                service_file_of_one_name(guard, 0660);
                service_file_of_one_name(slot, 0640);
            } else {
                const std::string said = program->err();
                const std::string refused = "Named objects refused: the name ";
                BOOST_TEST((said.find(refused + ".guard in the object folder " + folder + put_back +
                                      "the folder's guard there; ") != std::string::npos ||
                            said.find(refused + "mem" + ticker + " in the object folder " + folder + put_back +
                                      "the object there; ") != std::string::npos),
                           reply << "\n"
                                 << said);
            }
        }
    }
    // Every refusal was of a file put back each time.
    const std::string said = program->err();
    BOOST_TEST(occurrences(said, "Named objects refused: ") == occurrences(said, put_back), said);
    const int takings = occurrences(said, ", which is no object of this account's: removed it");
    BOOST_TEST_MESSAGE(made << " of " << rounds << " tickers made on the service's own files; the member's file "
                            << takings << " times taken back");
    // The stop with the member's file at the guard's name: the service's last handles, closed as
    // the process ends, take the name back as every other, and are refused when the member wins.
    for (int round = 1; round <= rounds; ++round) ask(*client, "2", "DeleteTicker round" + std::to_string(round));
    member_at_guard();
    stop_serving();
}
