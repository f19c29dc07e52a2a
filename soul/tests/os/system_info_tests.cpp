/*
 * read_system_name calls a name function in the style of GetUserNameW with a wide buffer. It
 * retries with a bigger buffer while the call reports ERROR_INSUFFICIENT_BUFFER and returns the
 * name in UTF-8. When the call fails in any other way, or never fits, it returns the placeholder
 * instead. fake_name_call imitates both size conventions and counts its calls. The real getters
 * are compared with getpwuid and gethostname, and format_os_description is checked against a table
 * of version fields.
 */
#include <boost/test/unit_test.hpp>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "soul/os/system_info.hpp"

namespace {

// A name call that answers like GetUserNameW (the count includes the terminator) or like
// GetComputerNameW (it does not), and counts how often it was asked.
struct fake_name_call {
    std::wstring name;
    bool counts_terminator;
    int calls = 0;

    BOOL operator()(LPWSTR buffer, LPDWORD size) {
        ++calls;
        // The size needed always includes the terminator; a buffer that is too small gets that
        // size back and fails, as the real calls do.
        const DWORD needed = static_cast<DWORD>(name.size() + 1);
        if (*size < needed) {
            *size = needed;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        name.copy(buffer, name.size());
        buffer[name.size()] = 0;
        *size = counts_terminator ? needed : needed - 1;
        return TRUE;
    }
};

}  // namespace

BOOST_AUTO_TEST_CASE(names_grow_their_buffer_until_they_fit) {
    const struct {
        std::wstring name;
        bool counts_terminator;
        int calls;
        std::string expected;
    } rows[] = {
        {L"", true, 1, ""},
        {L"fifteen-chars-x", false, 1, "fifteen-chars-x"},  // fits the first buffer of 16
        {L"fifteen-chars-x", true, 1, "fifteen-chars-x"},
        {L"sixteen-chars-xy", true, 2, "sixteen-chars-xy"},
        {L"twenty-characters-ab", true, 2, "twenty-characters-ab"},
        {std::wstring(64, L'h'), false, 2, std::string(64, 'h')},
        {L"J\u00fcrgen", true, 1, "J\xc3\xbcrgen"},
    };
    // A 15-character name needs 16 slots and fits the first buffer in one call, while 16 or 20
    // characters need a second call at the size the first call reported; the ü becomes the two
    // UTF-8 bytes C3 BC.
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.expected) {
            fake_name_call call{row.name, row.counts_terminator};
            // std::ref lets call.calls be read afterwards even if read_system_name copies the
            // callable.
            const std::string name = soul::read_system_name(std::ref(call), "placeholder");
            BOOST_CHECK_EQUAL(name, row.expected);
            BOOST_CHECK_EQUAL(call.calls, row.calls);
            // No NUL may remain, whichever size convention the call used.
            BOOST_CHECK(name.find('\0') == std::string::npos);
        }
    }
}

BOOST_AUTO_TEST_CASE(a_failing_or_never_satisfied_call_gives_the_placeholder) {
    int calls = 0;
    auto refuses = [&calls](LPWSTR, LPDWORD) {
        ++calls;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    // An error other than ERROR_INSUFFICIENT_BUFFER gives the placeholder after a single call,
    // with no retry.
    BOOST_CHECK_EQUAL(soul::read_system_name(refuses, "invalid-user-name"), "invalid-user-name");
    BOOST_CHECK_EQUAL(calls, 1);

    // A call that reports the first buffer's size as the size it needs, again and again.
    calls = 0;
    auto never_enough = [&calls](LPWSTR, LPDWORD size) {
        ++calls;
        *size = 16;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    };
    BOOST_CHECK_EQUAL(soul::read_system_name(never_enough, "invalid-host-name"), "invalid-host-name");
    // The retries are bounded, so a call that never fits ends with the placeholder instead of
    // looping.
    BOOST_CHECK_LE(calls, 10);
}

BOOST_AUTO_TEST_CASE(the_real_names_and_version) {
    struct passwd* entry = ::getpwuid(::geteuid());
    BOOST_REQUIRE(entry != nullptr);
    BOOST_CHECK_EQUAL(soul::get_user_name(), entry->pw_name);
    // The buffer is zero-filled and only one byte less than its size is handed to gethostname, so
    // the last byte stays a terminator even if the name is cut.
    char host[HOST_NAME_MAX + 1] = {};
    BOOST_REQUIRE(::gethostname(host, sizeof host - 1) == 0);
    BOOST_CHECK_EQUAL(soul::get_host_name(), host);
    // The system's version is expected to read as this exact text.
    BOOST_CHECK_EQUAL(soul::get_os_description(), "6.0.6002sp2.0(0x00000000,1)");
}

BOOST_AUTO_TEST_CASE(os_description_table) {
    const struct {
        DWORD major, minor, build;
        WORD sp_major, sp_minor, suite;
        BYTE product;
        const char* text;
    } rows[] = {
        {6, 1, 7601, 1, 0, 0x100, 1, "6.1.7601sp1.0(0x00000100,1)"},
        {5, 2, 3790, 2, 0, 0x0112, 3, "5.2.3790sp2.0(0x00000112,3)"},
        {10, 0, 19045, 0, 0, 0, 1, "10.0.19045sp0.0(0x00000000,1)"},
        {6, 0, 6002, 2, 0, 0xFFFF, 2, "6.0.6002sp2.0(0x0000ffff,2)"},
    };
    // Each row shows the form major.minor.build, then sp and the service pack's major.minor, then
    // the suite mask in eight lower-case hex digits and the product type; for example, 0xFFFF
    // prints as 0x0000ffff.
    for (const auto& row : rows) {
        OSVERSIONINFOEXW version = {};
        version.dwMajorVersion = row.major;
        version.dwMinorVersion = row.minor;
        version.dwBuildNumber = row.build;
        version.wServicePackMajor = row.sp_major;
        version.wServicePackMinor = row.sp_minor;
        version.wSuiteMask = row.suite;
        version.wProductType = row.product;
        BOOST_CHECK_EQUAL(soul::format_os_description(version), row.text);
    }
}
