/*
 * Tests the module path helpers: splitting a wide path into directory and file name at the last
 * separator, naming the running test program, and refusing a program path longer than the
 * 260-character buffer. The last check copies this program into a deep private folder and runs its
 * disabled case there in a child process, so the long-path case runs only at a long path.
 */
#include <boost/test/unit_test.hpp>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "soul/os/module_info.hpp"
#include "soul/os/utf8.hpp"
#include "soul/os/win32_error.hpp"
#include "support/executable_path.h"
#include "support/private_folder.h"

using soul::osutil::win32::current_module_info;
using soul::osutil::win32::module_info;
using soul::osutil::win32::module_path;
using soul::osutil::win32::split_module_path;
using soul::osutil::win32::win32_error;
using soul::utf8::from_wstring;
using soul::utf8::to_wstring;

// Passed to posix_spawn so that the child gets the same environment.
extern char** environ;

namespace {

// Names the disabled case so that the child runs it alone.
const char long_path_case[] = "module_path_longer_than_the_buffer_is_an_error";

}  // namespace

// The cases show that with no separator the whole path is the file name, that the separator itself
// belongs to neither part (so "/prog" gives an empty directory), and that a path ending in a
// separator gives an empty file name.
BOOST_AUTO_TEST_CASE(paths_split_at_the_last_separator) {
    struct split_case {
        const wchar_t* path;
        wchar_t separator;
        const char* file_name;
        const char* directory;
    };
    const split_case cases[] = {
        {L"C:\\A\\B\\prog.exe", L'\\', "prog.exe", "C:\\A\\B"},
        {L"prog.exe", L'\\', "prog.exe", ""},
        {L"C:\\prog.exe", L'\\', "prog.exe", "C:"},
        {L"/usr/lib/x/prog", L'/', "prog", "/usr/lib/x"},
        {L"/prog", L'/', "prog", ""},
        {L"/usr/lib/x/prog", L'\\', "/usr/lib/x/prog", ""},  // the other platform's separator is a plain character
        {L"dir/", L'/', "", "dir"},
        {L"", L'/', "", ""},
    };
    for (const split_case& c : cases) {
        BOOST_TEST_CONTEXT("path " << from_wstring(c.path)) {
            module_path parts = split_module_path(c.path, c.separator);
            BOOST_TEST(from_wstring(parts.file_name) == c.file_name);
            BOOST_TEST(from_wstring(parts.directory) == c.directory);
        }
    }
}

BOOST_AUTO_TEST_CASE(current_module_names_the_running_test_program) {
    const std::string path = executable_path();
    const module_info info = current_module_info();
    BOOST_TEST(info.module == GetModuleHandleA(nullptr));
    BOOST_TEST(info.module != static_cast<HMODULE>(nullptr));
    BOOST_TEST(from_wstring(info.file_name) == path.substr(path.rfind('/') + 1));
    // 22 is the length of "soul_module_info_tests", so any suffix on the program's name is
    // allowed.
    BOOST_TEST(from_wstring(info.file_name).compare(0, 22, "soul_module_info_tests") == 0);
    BOOST_TEST(from_wstring(info.directory) == path.substr(0, path.rfind('/')));
}

// Runs only when named on the command line: inside a copy of this program placed at a path
// longer than the 260-character buffer.
BOOST_AUTO_TEST_CASE(module_path_longer_than_the_buffer_is_an_error, *boost::unit_test::disabled()) {
    // Run at a short path the case fails here instead of passing without testing anything.
    BOOST_REQUIRE_GT(executable_path().size(), 260u);
    try {
        current_module_info();
    } catch (const win32_error& error) {
        const std::string prefix = "GetModuleFileName: (0x0000007a) ";
        BOOST_TEST(std::string(error.what()).substr(0, prefix.size()) == prefix);
        return;
    }
    // Reaching this line means no error was thrown, so a path cut to fit the buffer was returned.
    BOOST_FAIL("a cut path was taken for the program's path");
}

BOOST_AUTO_TEST_CASE(a_program_at_a_long_path_is_refused_not_misnamed) {
    const private_folder folder("soul-module");
    // Two 150-character folders inside the private folder make the copy's path longer than 260
    // characters.
    const std::string deep = folder.path(std::string(150, 'd'));
    const std::string deeper = deep + "/" + std::string(150, 'e');
    const std::string copy = deeper + "/soul_module_info_tests";
    BOOST_REQUIRE_EQUAL(::mkdir(deep.c_str(), 0700), 0);
    BOOST_REQUIRE_EQUAL(::mkdir(deeper.c_str(), 0700), 0);
    {
        std::ifstream in(executable_path(), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // The copy must be executable before it can be spawned.
    BOOST_REQUIRE_EQUAL(::chmod(copy.c_str(), 0700), 0);

    std::string run_test = std::string("--run_test=") + long_path_case;
    char* argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>(run_test.c_str()), nullptr};
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv, environ);
    int status = -1;
    // The child is waited for only when it was started; the spawn result is checked afterwards so
    // that a started child is always waited for.
    if (spawned == 0) ::waitpid(child, &status, 0);
    BOOST_REQUIRE_EQUAL(spawned, 0);
    BOOST_TEST(WIFEXITED(status));
    // An exit status of 0 means the disabled case passed inside the copy.
    BOOST_TEST(WEXITSTATUS(status) == 0);
}
