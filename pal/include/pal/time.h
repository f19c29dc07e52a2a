// The performance counter, the wall clock as Windows file time, and Sleep.
// The counter runs on the monotonic clock in nanoseconds (frequency 1e9).
// Every function here may be called from any thread.
#pragma once

#include "pal/types.h"

typedef LARGE_INTEGER* PLARGE_INTEGER;
typedef FILETIME* LPFILETIME;

// The monotonic clock in counts of QueryPerformanceFrequency; FALSE with 998 for a null pointer.
BOOL QueryPerformanceCounter(LARGE_INTEGER* performance_count);

// Counts per second of the performance counter: always 1000000000; FALSE with 998 for a null
// pointer.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The wall clock in 100 ns intervals since 1601-01-01T00:00:00Z (UTC).
void GetSystemTimeAsFileTime(LPFILETIME system_time_as_file_time);

// Suspends the calling thread for at least the given milliseconds; 0 yields the rest of the time
// slice, INFINITE never returns.
void Sleep(DWORD milliseconds);
