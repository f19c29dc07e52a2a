/*
 * Provides Windows timing calls on Linux clocks. The performance counter is CLOCK_MONOTONIC in
 * nanoseconds, and the reported frequency matches it, so count / frequency gives seconds. System
 * time is CLOCK_REALTIME converted to 100 ns units counted from the file time epoch. Sleep waits
 * for an absolute monotonic deadline.
 */
#include "pal/time.h"

#include <cerrno>
#include <ctime>

#include <sched.h>
#include <unistd.h>

#include "pal/errors.h"

namespace {

constexpr std::int64_t nanoseconds_per_second = 1000000000;

// Seconds from 1601-01-01 (the file time epoch) to 1970-01-01 (the Unix epoch).
constexpr std::int64_t file_time_epoch_offset_seconds = 11644473600LL;
constexpr std::int64_t file_time_units_per_second = 10000000;

std::int64_t monotonic_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanoseconds_per_second + now.tv_nsec;
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* performance_count) {
    if (performance_count == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // The counter is in nanoseconds, matching the frequency of nanoseconds_per_second reported
    // below.
    performance_count->QuadPart = monotonic_nanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    frequency->QuadPart = nanoseconds_per_second;
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME system_time_as_file_time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are moved to the 1601 epoch and scaled to 100 ns units, then the nanoseconds are
    // added in the same units. At the Unix epoch the result is 11644473600 × 10000000 =
    // 116444736000000000.
    const std::uint64_t units =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(now.tv_sec) + file_time_epoch_offset_seconds) *
            file_time_units_per_second +
        static_cast<std::uint64_t>(now.tv_nsec / 100);
    // The 64-bit count is split into the two 32-bit halves of FILETIME.
    system_time_as_file_time->dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
    system_time_as_file_time->dwHighDateTime = static_cast<DWORD>(units >> 32);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        // A zero wait gives up the processor but does not sleep.
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // INFINITE never returns. pause only wakes for signals, and the loop goes back to waiting.
        for (;;) pause();
    }
    // An absolute deadline on the monotonic clock, so signals that interrupt the sleep
    // neither shorten nor stretch it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carries whole seconds. A current value of 0.9 s plus 250 ms gives 1.15e9 ns, which becomes
    // one more second and 150000000 ns.
    if (deadline.tv_nsec >= nanoseconds_per_second) {
        deadline.tv_nsec -= nanoseconds_per_second;
        ++deadline.tv_sec;
    }
    // After EINTR the same absolute deadline is used again, so the total wait is unchanged.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}
