// Registrations started at the same time against one private registry: each deletes and makes
// anew keys the others would be writing below, so they take turns, and every one succeeds.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"

using namespace quellmar_test;

namespace {

const char module_app_id_key[] = "AppID\\{2E8C5A93-7F14-4B6D-A0C8-3D9B6E17F024}";
const char server_app_id_key[] = "AppID\\{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}";
const char class_key[] = "CLSID\\{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}";
const char type_library_key[] = "TypeLib\\{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}";

}  // namespace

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
