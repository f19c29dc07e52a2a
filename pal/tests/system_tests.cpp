/*
 * Checks the emulated system calls: the reported version, module handles and file names, the
 * process id, UTF-8/UTF-16 conversion and the Linux system description. Each Windows-style call is
 * compared with a POSIX or helper source such as getpid, uname or executable_path. Failure cases
 * check both the return value and the error left for GetLastError. Conversions are round-tripped
 * through pal::utf8_to_utf16 and pal::utf16_to_utf8. Malformed input yields U+FFFD for each
 * rejected byte or unit rather than failing.
 */
#include <boost/test/unit_test.hpp>

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "pal/windows.h"
#include "pal/utf16.h"
#include "pal/linux_system.h"
#include "support/executable_path.h"

namespace {

// Copies each UTF-16 unit into an unsigned so results compare element by element with the numeric
// tables below.
std::vector<unsigned> units(const std::wstring& text) {
    return std::vector<unsigned>(text.begin(), text.end());
}

}  // namespace

BOOST_AUTO_TEST_CASE(version_is_of_the_vista_family) {
    OSVERSIONINFOA narrow{};
    narrow.dwOSVersionInfoSize = sizeof narrow;
    // 148 is five DWORD fields (20 bytes) plus the 128-character service-pack buffer; callers size
    // the structure themselves, so its layout must match.
    BOOST_TEST(sizeof narrow == 148u);
    BOOST_REQUIRE(GetVersionExA(&narrow));
    // The narrow call must report version 6.0 on the NT platform with service pack 2.
    BOOST_TEST(narrow.dwMajorVersion == 6u);
    BOOST_TEST(narrow.dwMinorVersion == 0u);
    BOOST_TEST(narrow.dwPlatformId == VER_PLATFORM_WIN32_NT);
    BOOST_TEST(std::string(narrow.szCSDVersion) == "Service Pack 2");

    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = sizeof wide;
    BOOST_REQUIRE(GetVersionExW(&wide));
    BOOST_TEST(wide.dwMajorVersion == 6u);
    BOOST_TEST(wide.dwMinorVersion == 0u);
    // The build number is not pinned by the test, only required to match between the narrow and
    // wide calls.
    BOOST_TEST(wide.dwBuildNumber == narrow.dwBuildNumber);
    BOOST_TEST(pal::utf16_to_utf8(wide.szCSDVersion) == "Service Pack 2");

    // The extended structure is chosen by its larger size field; the preset 77 proves the call
    // overwrites the service-pack fields instead of leaving them.
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    extended.wServicePackMajor = 77;
    BOOST_REQUIRE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)));
    BOOST_TEST(extended.dwMajorVersion == 6u);
    BOOST_TEST(extended.wServicePackMajor == 2u);
    BOOST_TEST(extended.wServicePackMinor == 0u);
    BOOST_TEST(extended.wProductType == VER_NT_WORKSTATION);
}

BOOST_AUTO_TEST_CASE(version_with_a_wrong_size_field_fails_with_87) {
    // Sizes next to 148, zero and the wide structure's size must all be rejected by the narrow
    // call.
    for (DWORD size : {0u, 147u, 149u, static_cast<DWORD>(sizeof(OSVERSIONINFOW))}) {
        BOOST_TEST_CONTEXT("size " << size) {
            OSVERSIONINFOA info{};
            info.dwOSVersionInfoSize = size;
            SetLastError(0);
            BOOST_TEST(!GetVersionExA(&info));
            BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
            // A rejected call writes nothing into the structure.
            BOOST_TEST(info.dwMajorVersion == 0u);
        }
    }
    OSVERSIONINFOW wide{};
    // 148 is the narrow size, so the wide call must refuse it as well.
    wide.dwOSVersionInfoSize = 148;
    SetLastError(0);
    BOOST_TEST(!GetVersionExW(&wide));
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

BOOST_AUTO_TEST_CASE(module_handle_of_no_name_is_the_executable) {
    // A null name stands for the running executable's own module.
    HMODULE module = GetModuleHandleA(nullptr);
    BOOST_TEST(module != static_cast<HMODULE>(nullptr));
    BOOST_TEST(GetModuleHandleW(nullptr) == module);
    SetLastError(0);
    // A named module such as kernel32.dll is expected not to be found.
    BOOST_TEST(GetModuleHandleA("kernel32.dll") == static_cast<HMODULE>(nullptr));
    BOOST_TEST(GetLastError() == ERROR_MOD_NOT_FOUND);
}

BOOST_AUTO_TEST_CASE(module_file_name_is_the_executable_path) {
    const std::string path = executable_path();
    // A null module and the executable's handle must both give the executable's path.
    for (HMODULE module : {static_cast<HMODULE>(nullptr), GetModuleHandleA(nullptr)}) {
        char narrow[4096];
        // The count returned excludes the terminator, so it equals the path length.
        BOOST_TEST(GetModuleFileNameA(module, narrow, sizeof narrow) == path.size());
        BOOST_TEST(std::string(narrow) == path);
        WCHAR wide[4096];
        BOOST_TEST(GetModuleFileNameW(module, wide, 4096) == path.size());
        BOOST_TEST(units(wide) == units(pal::utf8_to_utf16(path)), boost::test_tools::per_element());
    }
    char buffer[64];
    SetLastError(0);
    // A value that is not a module handle must fail with 0.
    BOOST_TEST(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1234), buffer, sizeof buffer) == 0u);
    BOOST_TEST(GetLastError() == ERROR_MOD_NOT_FOUND);
}

BOOST_AUTO_TEST_CASE(module_file_name_that_does_not_fit_is_cut_terminated_and_flagged) {
    const std::string path = executable_path();
    const DWORD length = static_cast<DWORD>(path.size());
    struct size_case {
        DWORD size;
        DWORD result;
        std::string text;
        DWORD error;
    };
    // With a path of length L: size L+1 fits and leaves the error 0. Size L returns L but keeps
    // L-1 characters plus the terminator. Size 5 keeps four characters and size 1 only the
    // terminator. Every cut result returns the size passed and sets ERROR_INSUFFICIENT_BUFFER.
    const size_case cases[] = {
        {length + 1, length, path, 0},
        {length, length, path.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
        {5, 5, path.substr(0, 4), ERROR_INSUFFICIENT_BUFFER},
        {1, 1, "", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const size_case& c : cases) {
        BOOST_TEST_CONTEXT("size " << c.size) {
            // Eight spare 'z' bytes after the size passed, so any write past it shows as a changed
            // byte.
            std::vector<char> narrow(c.size + 8, 'z');
            SetLastError(0);
            BOOST_TEST(GetModuleFileNameA(nullptr, narrow.data(), c.size) == c.result);
            BOOST_TEST(GetLastError() == c.error);
            BOOST_TEST(std::string(narrow.data()) == c.text);
            BOOST_TEST(narrow[c.size] == 'z');  // nothing written past the buffer

            std::vector<WCHAR> wide(c.size + 8, L'z');
            SetLastError(0);
            BOOST_TEST(GetModuleFileNameW(nullptr, wide.data(), c.size) == c.result);
            BOOST_TEST(GetLastError() == c.error);
            BOOST_TEST(pal::utf16_to_utf8(wide.data()) == c.text);
            BOOST_TEST(wide[c.size] == L'z');
        }
    }
    char unused[1];
    SetLastError(0);
    // A zero size cannot even hold the terminator, so the call returns 0.
    BOOST_TEST(GetModuleFileNameA(nullptr, unused, 0) == 0u);
    BOOST_TEST(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
}

BOOST_AUTO_TEST_CASE(current_process_id_is_the_process_id) {
    BOOST_TEST(GetCurrentProcessId() == static_cast<DWORD>(::getpid()));
}

BOOST_AUTO_TEST_CASE(utf8_paths_become_utf16_units_and_back) {
    struct conversion_case {
        std::string utf8;
        std::vector<unsigned> utf16;
    };
    // Cases grow from empty and ASCII through two-, three- and four-byte UTF-8 forms; each
    // four-byte sequence must become two surrogate units.
    const conversion_case cases[] = {
        {"", {}},
        {"/usr/bin", {'/', 'u', 's', 'r', '/', 'b', 'i', 'n'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    };
    for (const conversion_case& c : cases) {
        BOOST_TEST_CONTEXT("text [" << c.utf8 << "]") {
            std::wstring wide = pal::utf8_to_utf16(c.utf8);
            BOOST_TEST(units(wide) == c.utf16, boost::test_tools::per_element());
            // Converting back must give the exact original bytes.
            BOOST_TEST(pal::utf16_to_utf8(wide) == c.utf8);
        }
    }
}

BOOST_AUTO_TEST_CASE(malformed_text_becomes_replacement_characters_without_overreading) {
    // U+FFFD, the replacement character.
    const unsigned r = 0xFFFD;
    struct malformed_case {
        std::string utf8;
        std::vector<unsigned> utf16;
    };
    // Each byte of a rejected sequence yields its own replacement, so a valid byte right after it,
    // such as '(', survives.
    const malformed_case cases[] = {
        {"\x80", {r}},
        {"a\xE2\x82", {'a', r, r}},          // cut at the end of the input
        {"\xC0\x80", {r, r}},                // overlong NUL
        {"\xE0\x80\xAF", {r, r, r}},         // overlong "/"
        {"\xED\xA0\x80", {r, r, r}},         // an encoded surrogate
        {"\xF4\x90\x80\x80", {r, r, r, r}},  // beyond U+10FFFF
        {"\xC3(", {r, '('}},
        {"\xFF\xFE", {r, r}},
    };
    for (const malformed_case& c : cases) {
        BOOST_TEST_CONTEXT("bytes of [" << c.utf8 << "]") {
            // Copy into an exactly sized heap block so the sanitizer sees any read past it.
            std::vector<char> exact(c.utf8.begin(), c.utf8.end());
            // The string is built from the exact-size block's pointer and length.
            BOOST_TEST(units(pal::utf8_to_utf16(std::string(exact.data(), exact.size()))) == c.utf16,
                       boost::test_tools::per_element());
        }
    }
    // Unpaired high and low surrogates each become the three-byte UTF-8 form of U+FFFD, and the x
    // between them is kept.
    const std::wstring lone_surrogates{static_cast<wchar_t>(0xD800), L'x', static_cast<wchar_t>(0xDC00)};
    BOOST_TEST(pal::utf16_to_utf8(lone_surrogates) == "\xEF\xBF\xBDx\xEF\xBF\xBD");
    // A high surrogate with nothing after it is replaced as well.
    const std::wstring high_at_end{L'x', static_cast<wchar_t>(0xDBFF)};
    BOOST_TEST(pal::utf16_to_utf8(high_at_end) == "x\xEF\xBF\xBD");
}

BOOST_AUTO_TEST_CASE(the_linux_system_is_named_by_kernel_release_and_distribution) {
    // Each row: kernel release text, os-release file text and the expected description. Empty
    // inputs fall back to the unknown wording, and control characters such as CR, tab and escape
    // come out as '?'.
    const struct {
        const char* release;
        const char* os_release;
        const char* description;
    } rows[] = {
        {"6.1.0-18-amd64",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Linux 6.1.0-18-amd64, Debian GNU/Linux 12 (bookworm)"},
        // Without PRETTY_NAME: the name and the version; unquoted and single-quoted values.
        {"5.10", "NAME=Plain\nVERSION='7 (seven)'\n", "Linux 5.10, Plain 7 (seven)"},
        {"5.10", "NAME=Plain\n", "Linux 5.10, Plain"},
        // Escapes in double quotes; the last assignment wins; a key that only starts alike is
        // another key.
        {"5.10", "PRETTY_NAME_X=no\nPRETTY_NAME=\"first\"\nPRETTY_NAME=\"A \\\"B\\\" \\\\ C\"\n",
         "Linux 5.10, A \"B\" \\ C"},
        {"", "", "Linux unknown kernel, unknown distribution"},
        // What a file holds cannot break the line it is written on.
        {"6.1\r", "PRETTY_NAME=\"Two\tTabs\x1b[31m\"\n", "Linux 6.1?, Two?Tabs?[31m"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.os_release) {
            // Both inputs are passed as text, so no files are needed for these cases.
            BOOST_TEST(pal::describe_linux_system(row.release, row.os_release) == row.description);
        }
    }
    // The running system: its kernel release, whatever the distribution file says.
    struct utsname names;
    // uname gives the kernel release the live description must start with.
    BOOST_REQUIRE(::uname(&names) == 0);
    const std::string running = pal::linux_system_description();
    // Compares only the prefix: 6 characters for "Linux ", then the release, then 2 for ", ". The
    // distribution part depends on the machine.
    BOOST_TEST(
        running.compare(0, 6 + std::strlen(names.release) + 2, "Linux " + std::string(names.release) + ", ") == 0,
        running);
    // The live description must stay on one line.
    BOOST_TEST(running.find_first_of("\r\n") == std::string::npos);
}
