/*
 * Checks the timing calls. The performance counter runs in nanosecond ticks and never decreases,
 * and null outputs are refused with ERROR_NOACCESS. The system file time equals CLOCK_REALTIME
 * moved to the FILETIME epoch in 100 ns units, and Sleep waits at least as long as asked.
 */
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "pal/windows.h"

namespace {

std::int64_t counter() {
    LARGE_INTEGER value{};
    BOOST_REQUIRE(QueryPerformanceCounter(&value));
    return value.QuadPart;
}

// Joins the two 32-bit halves into one 64-bit count of 100 ns units.
std::uint64_t file_time_units(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

BOOST_AUTO_TEST_CASE(performance_counter_counts_nanoseconds_and_never_goes_back) {
    LARGE_INTEGER frequency{};
    BOOST_REQUIRE(QueryPerformanceFrequency(&frequency));
    // A frequency of 10^9 means one tick per nanosecond.
    BOOST_TEST(frequency.QuadPart == 1000000000);

    std::int64_t previous = counter();
    // 100000 back-to-back reads, none allowed below the one before.
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t next = counter();
        BOOST_REQUIRE_GE(next, previous);
        previous = next;
    }

    // Over a real sleep the counter moves by about the time slept (generous upper bound).
    const std::int64_t before = counter();
    Sleep(20);
    const std::int64_t elapsed = counter() - before;
    // 20 ms is 20,000,000 ticks; the 20-second bound, a thousand times the sleep, catches a
    // counter in the wrong unit.
    BOOST_TEST(elapsed >= 20000000);
    BOOST_TEST(elapsed < 20000000000LL);
}

BOOST_AUTO_TEST_CASE(null_pointers_are_refused_with_no_access) {
    SetLastError(0);
    BOOST_TEST(QueryPerformanceCounter(nullptr) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_NOACCESS);
    SetLastError(0);
    BOOST_TEST(QueryPerformanceFrequency(nullptr) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_NOACCESS);
}

BOOST_AUTO_TEST_CASE(file_time_is_the_unix_clock_counted_from_1601_in_100ns_units) {
    const std::uint64_t units_per_second = 10000000;
    // Seconds between the FILETIME epoch and the Unix epoch.
    const std::uint64_t seconds_1601_to_1970 = 11644473600ULL;

    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &after);

    // Converts a timespec to file-time units: tv_sec 0 and tv_nsec 250 give 11644473600 * 10^7 +
    // 2.
    auto as_units = [&](const timespec& t) {
        return (static_cast<std::uint64_t>(t.tv_sec) + seconds_1601_to_1970) * units_per_second +
               static_cast<std::uint64_t>(t.tv_nsec) / 100;
    };
    // The file time is taken between two realtime readings, so after conversion it must fall
    // between them; both bounds are inclusive.
    BOOST_TEST(file_time_units(now) >= as_units(before));
    BOOST_TEST(file_time_units(now) <= as_units(after));
}

BOOST_AUTO_TEST_CASE(sleep_waits_at_least_the_time_asked) {
    for (DWORD milliseconds : {1u, 15u, 120u, 1001u}) {
        const auto before = std::chrono::steady_clock::now();
        Sleep(milliseconds);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
        BOOST_TEST(elapsed.count() >= milliseconds * 1000LL, "Sleep(" << milliseconds << ")");
        // And not much longer.
        BOOST_TEST(elapsed.count() < (milliseconds + 2000) * 1000LL, "Sleep(" << milliseconds << ")");
    }
    Sleep(0);  // yields and returns
}
