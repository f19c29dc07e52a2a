/*
 * Checks the text made for a Windows error code. format_win32_error writes the code as ten
 * characters in parentheses, then the system's message for it. win32_error_message and both
 * throwing forms put an operation name and ": " before that text. Further cases check that the
 * caller's stream format and last-error value are unchanged afterwards.
 */
#include <boost/test/unit_test.hpp>

#include <sstream>
#include <stdexcept>
#include <string>

#include "soul/os/win32_error.hpp"

using soul::osutil::win32::format_win32_error;
using soul::osutil::win32::throw_win32_error;
using soul::osutil::win32::win32_error;
using soul::osutil::win32::win32_error_message;

namespace {

// Captures only what format_win32_error writes, in a fresh stream.
std::string form_of(DWORD code) {
    std::ostringstream out;
    format_win32_error(out, code);
    return out.str();
}

}  // namespace

BOOST_AUTO_TEST_CASE(error_form_table) {
    struct form_case {
        DWORD code;
        const char* form;
    };
    // A code without a system message ends after the parenthesis and space. Zero is expected
    // without the 0x prefix but still padded to ten characters like the others.
    const form_case cases[] = {
        {0, "(0000000000) The operation completed successfully.\r\n"},
        {2, "(0x00000002) The system cannot find the file specified.\r\n"},
        {5, "(0x00000005) Access is denied.\r\n"},
        {10061, "(0x0000274d) No connection could be made because the target machine actively refused it.\r\n"},
        {0xFFFFFFFF, "(0xffffffff) "},  // no message: the form ends after ") "
        {0x2FFFFFFF, "(0x2fffffff) "},
        {0xABCDEF, "(0x00abcdef) "},
    };
    for (const form_case& c : cases) {
        // Names the failing code, since all cases run inside one test.
        BOOST_TEST_CONTEXT("code " << c.code) {
            BOOST_TEST(form_of(c.code) == c.form);
        }
    }
}

BOOST_AUTO_TEST_CASE(error_text_is_the_operation_then_the_form) {
    BOOST_TEST(win32_error_message("ShellExecuteEx", 5) == "ShellExecuteEx: (0x00000005) Access is denied.\r\n");
    BOOST_TEST(win32_error_message("", 0xFFFFFFFF) == ": (0xffffffff) ");
}

BOOST_AUTO_TEST_CASE(callers_stream_keeps_its_base_fill_and_width) {
    std::ostringstream out;
    out << "code ";
    out.fill('*');
    out.width(6);
    format_win32_error(out, 5);
    BOOST_TEST(out.fill() == '*');
    // The expected ***255 shows that the width set before the call still applies afterwards, so
    // the form's own padded output must give it back.
    BOOST_TEST(out.width() == 6);
    BOOST_TEST((out.flags() & std::ios_base::basefield) == std::ios_base::dec);
    BOOST_TEST(!(out.flags() & std::ios_base::showbase));
    out << 255;  // the width set before the form applies to this number, in decimal
    BOOST_TEST(out.str() == "code (0x00000005) Access is denied.\r\n***255");

    // The caller's own flags shape neither the form nor survive changed.
    std::ostringstream upper;
    // The form must still come out lowercase with its own prefix, so none of these flags may leak
    // into it.
    upper << std::hex << std::uppercase << std::showbase;
    const std::ios_base::fmtflags before = upper.flags();
    format_win32_error(upper, 10061);
    BOOST_TEST(upper.flags() == before);
    BOOST_TEST(upper.str().compare(0, 13, "(0x0000274d) ") == 0);
}

BOOST_AUTO_TEST_CASE(formatting_keeps_the_callers_last_error) {
    // 0x2FFFFFFF yields no message text; looking it up must not replace the value set here.
    SetLastError(ERROR_ACCESS_DENIED);
    form_of(0x2FFFFFFF);
    BOOST_TEST(GetLastError() == ERROR_ACCESS_DENIED);
}

BOOST_AUTO_TEST_CASE(win32_error_is_a_runtime_error_with_the_error_text) {
    try {
        throw win32_error("GetModuleFileName", 2);
    } catch (const std::runtime_error& error) {
        BOOST_TEST(std::string(error.what()) ==
                   "GetModuleFileName: (0x00000002) The system cannot find the file specified.\r\n");
        // Returning here skips BOOST_FAIL, which is reached only if nothing was thrown.
        return;
    }
    BOOST_FAIL("not caught as std::runtime_error");
}

BOOST_AUTO_TEST_CASE(throw_win32_error_throws_a_plain_runtime_error) {
    try {
        throw_win32_error("Couldn't create event object", 87);
    } catch (const std::runtime_error& error) {
        // throw_win32_error builds the same text but throws the base type, so a handler for
        // win32_error alone would miss it.
        BOOST_TEST(dynamic_cast<const win32_error*>(&error) == nullptr);
        BOOST_TEST(std::string(error.what()) ==
                   "Couldn't create event object: (0x00000057) The parameter is incorrect.\r\n");
        return;
    }
    BOOST_FAIL("not caught as std::runtime_error");
}
