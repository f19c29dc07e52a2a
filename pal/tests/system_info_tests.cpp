/*
 * Checks the Windows-style name, memory and environment queries against what POSIX reports for the
 * same process. The user and computer names are compared with getpwuid and gethostname after UTF-8
 * to UTF-16 conversion. They are also probed with an empty buffer and one a unit short, to confirm
 * the size each asks for. Memory counters are read before and after making 64 MiB resident.
 * Environment lookups use variables the test sets and clears itself.
 */
#include <boost/test/unit_test.hpp>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "pal/utf16.h"
#include "pal/windows.h"

namespace {

// Name of the effective user, the account the process runs as; the test stops if the password
// database has no entry for it.
std::string account_name() {
    struct passwd* entry = ::getpwuid(::geteuid());
    BOOST_REQUIRE(entry != nullptr);
    return entry->pw_name;
}

std::string host_name() {
    // Zero-filled and one byte longer than the count passed to gethostname, so the result stays
    // terminated even when the name fills the whole count.
    char host[HOST_NAME_MAX + 1] = {};
    BOOST_REQUIRE(::gethostname(host, sizeof host - 1) == 0);
    return host;
}

}  // namespace

// Both names tell a small buffer with 122 and the size they need, terminator included; on
// success the user name counts its terminator and the computer name does not.
BOOST_AUTO_TEST_CASE(names_report_the_size_they_need) {
    // One row per name query: the expected text and whether a successful call counts the
    // terminator in the size it writes back.
    const struct {
        const char* call;
        BOOL (*get)(LPWSTR, LPDWORD);
        std::string expected;
        DWORD counted_terminator;
    } rows[] = {
        {"GetUserNameW", GetUserNameW, account_name(), 1},
        {"GetComputerNameW", GetComputerNameW, host_name(), 0},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.call) {
            // Size in UTF-16 units plus one for the terminator; a five-letter ASCII name gives 6.
            const DWORD needed = static_cast<DWORD>(pal::utf8_to_utf16(row.expected).size() + 1);
            // Both an empty buffer and one a single unit short must fail and report the full need;
            // with needed 6 the sizes tried are 0 and 5.
            for (DWORD given : {DWORD(0), needed - 1}) {
                // One spare unit, so even a zero-size request passes a valid pointer.
                std::vector<WCHAR> buffer(given + 1, L'#');
                DWORD size = given;
                SetLastError(0);
                BOOST_CHECK(!row.get(buffer.data(), &size));
                BOOST_CHECK_EQUAL(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
                BOOST_CHECK_EQUAL(size, needed);
            }
            std::vector<WCHAR> buffer(needed, L'#');
            DWORD size = needed;
            BOOST_REQUIRE(row.get(buffer.data(), &size));
            // With needed 6 this expects 6 back from the user name and 5 from the computer name.
            BOOST_CHECK_EQUAL(size, needed - 1 + row.counted_terminator);
            BOOST_CHECK(buffer[needed - 1] == 0);
            BOOST_CHECK_EQUAL(pal::utf16_to_utf8(std::wstring(buffer.data(), needed - 1)), row.expected);
            // A null size pointer must be refused even with a buffer that would fit.
            BOOST_CHECK(!row.get(buffer.data(), nullptr));
        }
    }
}

BOOST_AUTO_TEST_CASE(memory_counters_follow_the_resident_set_and_faults) {
    PROCESS_MEMORY_COUNTERS before{};
    BOOST_REQUIRE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before));
    // The call must write back its own structure size in cb.
    BOOST_CHECK_EQUAL(before.cb, sizeof before);
    BOOST_CHECK_GT(before.WorkingSetSize, 0u);
    BOOST_CHECK_GE(before.PeakWorkingSetSize, before.WorkingSetSize);
    BOOST_CHECK_GT(before.PageFaultCount, 0u);

    // Touching 64 MiB page by page makes it resident through one fault per page at least.
    const std::size_t size = 64u << 20;
    char* block = static_cast<char*>(std::malloc(size));
    BOOST_REQUIRE(block != nullptr);
    for (std::size_t i = 0; i < size; i += 4096) block[i] = static_cast<char>(i);
    PROCESS_MEMORY_COUNTERS after{};
    BOOST_REQUIRE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
    // Reads back a touched byte before freeing, so the stores have an observable use.
    BOOST_CHECK_EQUAL(block[4096], static_cast<char>(4096));
    std::free(block);
    // Only half the block must show up, leaving room for pages the allocator already had resident:
    // 64 MiB requires at least 32 MiB of growth.
    BOOST_CHECK_GE(after.WorkingSetSize, before.WorkingSetSize + size / 2);
    // 64 MiB over 4096-byte pages is 16384 pages, so at least 8192 new faults are required.
    BOOST_CHECK_GE(after.PageFaultCount, before.PageFaultCount + (size / 4096) / 2);

    SetLastError(0);
    // One byte short of the structure must fail.
    BOOST_CHECK(!GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after - 1));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A handle that names an event, not a process, must be rejected as invalid.
    BOOST_CHECK(!GetProcessMemoryInfo(event, &after, sizeof after));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

BOOST_AUTO_TEST_CASE(environment_variables) {
    ::setenv("PAL_TEST_VARIABLE", "value", 1);
    ::unsetenv("PAL_TEST_MISSING");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    BOOST_CHECK_EQUAL(GetEnvironmentVariableA("PAL_TEST_VARIABLE", buffer, 5), 6u);  // needs 6 with the terminator
    // A call that does not fit leaves the buffer untouched.
    BOOST_CHECK_EQUAL(buffer[0], '#');
    // With room for the terminator, the count returned excludes it.
    BOOST_CHECK_EQUAL(GetEnvironmentVariableA("PAL_TEST_VARIABLE", buffer, 6), 5u);
    BOOST_CHECK_EQUAL(std::string(buffer), "value");
    SetLastError(0);
    BOOST_CHECK_EQUAL(GetEnvironmentVariableA("PAL_TEST_MISSING", buffer, sizeof buffer), 0u);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    ::unsetenv("PAL_TEST_VARIABLE");
}
