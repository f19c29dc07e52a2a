/*
 * Runs the log targets demo as its own process and checks the log file it leaves. The test points
 * the Common AppData value of a private registry folder at a private folder, spawns the demo with
 * this process's environment, and polls for its end for up to sixty seconds. It then reads the
 * dated ticker log file from the service folder below that folder and looks for the header lines
 * and the record lines the demo writes.
 */
#include <boost/test/unit_test.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "pal/windows.h"
#include "support/private_registry_folder.h"

// Passed to posix_spawn so the demo inherits this process's environment.
extern char** environ;

namespace fs = boost::filesystem;

// The demo writes its header and records into a dated file of the service's log folder below
// the registry's common application-data folder.
BOOST_AUTO_TEST_CASE(the_demo_writes_a_dated_log_file_in_the_service_folder) {
    private_registry_folder registry("soul-log-demo");
    const std::string common = registry.root + "/common";
    fs::create_directory(common);
    // Sets Common AppData to the private folder; the demo finds its log folder from this value, as
    // the path read below shows.
    HKEY key = nullptr;
    BOOST_REQUIRE_EQUAL(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        0);
    BOOST_REQUIRE_EQUAL(RegSetValueExA(key, "Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(common.c_str()),
                                       static_cast<DWORD>(common.size() + 1)),
                        0);
    RegCloseKey(key);

    char program[] = LOG_TARGETS_DEMO;
    char* argv[] = {program, nullptr};
    pid_t demo = 0;
    // posix_spawn takes a non-const argv, hence the writable program array; a nonzero result means
    // the demo never started.
    BOOST_REQUIRE(::posix_spawn(&demo, program, nullptr, nullptr, argv, environ) == 0);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls with WNOHANG every 10 ms instead of blocking, so a hung demo cannot stall the suite;
    // at the deadline the demo is killed and reaped before the test fails.
    while (::waitpid(demo, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(demo, SIGKILL);
            ::waitpid(demo, &status, 0);
            BOOST_FAIL("the demo did not end");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    BOOST_REQUIRE(WIFEXITED(status));
    BOOST_CHECK_EQUAL(WEXITSTATUS(status), 0);

    const fs::path folder = fs::path(common) / "Dolvu" / "Ticker Service";
    std::string log;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // Skips the emergency file, whose name also starts with the prefix; the sample name in the
        // length check gives the expected prefix, date and time form.
        if (name.compare(0, 7, "ticker-") == 0 && name.find("ripcord") == std::string::npos) {
            BOOST_CHECK_EQUAL(name.size(), std::string("ticker-20261212-232557.log").size());
            std::ifstream in(it->path().string().c_str());
            log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    for (const char* line : {" [log] Nuv | Ticker Service\n", " [log] Version: 1.0.0\n",
                             " [ticker_manager] !!! an error: ticker 'news' lost its supplier\n",
                             " [asyncore] loop tracing: one task run\n"})
        BOOST_CHECK_MESSAGE(log.find(line) != std::string::npos, line);
}
