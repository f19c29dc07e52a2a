// The account, the machine and the process as Windows describes them: the user and computer
// names, the memory counters of the running process, and environment variables. Every
// function may be called from any thread.
#pragma once

#include <cstddef>

#include "pal/types.h"

typedef std::size_t SIZE_T;

struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};
typedef PROCESS_MEMORY_COUNTERS* PPROCESS_MEMORY_COUNTERS;

// The pseudo handle that names the calling process (it need not be closed).
HANDLE GetCurrentProcess();

// The name of the account the process runs as (its effective user), as UTF-16 code units.
// On success *size gets the characters written including the terminator. When *size is too
// small: FALSE with 122 and the needed size (with the terminator) in *size. FALSE with 1332
// when the account has no name.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

// The machine's host name as UTF-16 code units. On success *size gets the characters written
// without the terminator. When *size is too small: FALSE with 122 and the needed size (with
// the terminator) in *size.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);

// The memory counters of the calling process (GetCurrentProcess only, else FALSE with 6), from
// the kernel's own accounting: WorkingSetSize is the resident set, PeakWorkingSetSize its
// high-water mark, PageFaultCount the minor and major faults, PagefileUsage and
// PeakPagefileUsage the swapped-out part; the pool quotas are 0. `size` must be at least
// sizeof(PROCESS_MEMORY_COUNTERS) (FALSE with 122 otherwise).
BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size);

// The variable's value: its length when it fits in size - 1 characters (copied with a
// terminator), else the size needed with the terminator and the buffer untouched. 0 with 203
// when there is no such variable.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
