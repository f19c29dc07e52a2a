/*
 * Launches a helper program through run_elevated and checks what arrives at the other end. The
 * exit code comes back as the result, the parameter string is split into arguments without a
 * shell, and a program that cannot be found raises win32_error. helper_fixture splits the helper
 * path from SOUL_PROCESS_HELPER into a directory and a file name. It also gives each case a
 * private folder for the helper's record, which read_process_helper_record reads back.
 */
#include <boost/test/unit_test.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "soul/os/module_info.hpp"
#include "soul/os/run_elevated.hpp"
#include "soul/os/utf8.hpp"
#include "soul/os/win32_error.hpp"
#include "support/private_folder.h"
#include "support/process_helper_record.h"

using soul::osutil::win32::module_path;
using soul::osutil::win32::module_path_separator;
using soul::osutil::win32::run_elevated;
using soul::osutil::win32::split_module_path;
using soul::osutil::win32::win32_error;
using soul::utf8::to_wstring;

namespace {

// The helper program, its record in a private folder, removed afterwards. The helper writes,
// NUL-separated: its working directory, its count of extra descriptors, then argv[1] onwards.
struct helper_fixture : private_folder {
    // The directory part is passed as run_elevated's directory and is expected back as the
    // helper's working directory, the first entry of the record.
    module_path helper = split_module_path(to_wstring(SOUL_PROCESS_HELPER), module_path_separator);

    helper_fixture() : private_folder("soul-elevated") {}

    std::string record_path() const { return path("record"); }

    std::vector<std::string> read_record() const { return read_process_helper_record(record_path()); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(exit_codes_of_the_run_come_back, helper_fixture) {
    for (DWORD code : {0u, 3u, 255u}) {
        BOOST_TEST_CONTEXT("exit code " << code) {
            // The record path is given as -, and exit= sets the helper's exit code, which
            // run_elevated must return unchanged for 0, 3 and 255.
            BOOST_TEST(run_elevated(helper.file_name, helper.directory, L"- exit=" + std::to_wstring(code)) == code);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(parameters_arrive_literally_in_the_programs_directory, helper_fixture) {
    // Quoted words stay whole with their quotes removed, \" becomes a literal quote, and ; and
    // $(id) are plain text that no shell interprets.
    const std::wstring parameters = L"\"" + to_wstring(record_path()) +
                                    L"\" exit=0 \"two words\" \"say \\\"hi\\\"\" a;touch " + to_wstring(path("pwned")) +
                                    L" \"$(id)\" --elevated";
    BOOST_REQUIRE_EQUAL(run_elevated(helper.file_name, helper.directory, parameters), 0u);
    const std::vector<std::string> record = read_record();
    // After the directory comes the count of extra descriptors, expected to be 0, then each
    // parameter in order.
    const std::vector<std::string> expected{soul::utf8::from_wstring(helper.directory),
                                            "0",
                                            record_path(),
                                            "exit=0",
                                            "two words",
                                            "say \"hi\"",
                                            "a;touch",
                                            path("pwned"),
                                            "$(id)",
                                            "--elevated"};
    BOOST_TEST(record == expected, boost::test_tools::per_element());
    // The pwned file must not exist, which shows the touch after ; never ran.
    BOOST_TEST(::access((path("pwned")).c_str(), F_OK) != 0);
}

BOOST_FIXTURE_TEST_CASE(a_missing_program_is_a_win32_error_for_shellexecuteex, helper_fixture) {
    try {
        // The directory exists but holds no such program; the error text carries the
        // ShellExecuteEx prefix and the formatted code.
        run_elevated(L"no-such-program", to_wstring(root), L"");
    } catch (const win32_error& error) {
        BOOST_TEST(std::string(error.what()) ==
                   "ShellExecuteEx: (0x00000002) The system cannot find the file specified.\r\n");
        return;
    }
    // Reached only if run_elevated returned instead of throwing.
    BOOST_FAIL("no win32_error");
}
