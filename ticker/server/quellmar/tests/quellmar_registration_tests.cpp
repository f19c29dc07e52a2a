// Registrations started at the same time against one private registry: each deletes and makes
// anew keys the others would be writing below, so they take turns, and every one succeeds.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"

using namespace quellmar_test;

BOOST_FIXTURE_TEST_CASE(registrations_at_the_same_time_take_turns_and_all_succeed, quellmar_fixture) {
    const std::string program = QUELLMAR;
    std::vector<std::unique_ptr<child_process>> registrations;
    for (int i = 0; i < 16; ++i) registrations.push_back(start({"--RegServer"}));
    for (auto& registration : registrations) {
        BOOST_TEST_REQUIRE(registration->wait_for_exit(std::chrono::seconds(60)));
        BOOST_TEST(registration->exit_code == 0);
        BOOST_TEST(registration->err() == "");
    }
    BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, module_app_id_key));
    BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, server_app_id_key));
    BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, type_library_key));
    BOOST_TEST(text_value(HKEY_CLASSES_ROOT, std::string(class_key) + "\\LocalServer32", "") == program);
    BOOST_TEST(text_value(HKEY_CLASSES_ROOT, std::string(class_key) + "\\ProgID", "") == "Quellmar.Quellmars.1");
    BOOST_TEST(text_value(HKEY_CLASSES_ROOT, "Quellmar.Quellmars\\CurVer", "") == "Quellmar.Quellmars.1");
    BOOST_TEST(text_value(HKEY_CLASSES_ROOT, module_app_id_key, "LocalService") == "<none>");
    // The lock they took turns on is the registering account's alone.
    struct stat lock;
    BOOST_TEST_REQUIRE(::stat((registry.registry + "/.registration.lock").c_str(), &lock) == 0);
    BOOST_TEST((lock.st_mode & 07777) == 0600u);
}

// What a later start runs is the launcher that quellmar is, never the service program it runs: the
// COM class's server and the service's command name the launcher, for a registration as a
// console server and as a service alike.
BOOST_FIXTURE_TEST_CASE(a_registration_names_the_launcher_for_every_later_start, quellmar_fixture) {
    const std::string program = QUELLMAR;
    const std::string service_key = "SYSTEM\\CurrentControlSet\\Services\\Quellmar";
    for (const char* registration : {"--RegServer", "--Service"}) {
        BOOST_TEST_CONTEXT(registration) {
            std::unique_ptr<child_process> run_of = run({registration});
            BOOST_TEST_REQUIRE(run_of->exit_code == 0, run_of->err());
            BOOST_TEST(text_value(HKEY_CLASSES_ROOT, std::string(class_key) + "\\LocalServer32", "") == program);
        }
    }
    BOOST_TEST(text_value(HKEY_LOCAL_MACHINE, service_key, "ImagePath") == "\"" + program + "\"");
}
