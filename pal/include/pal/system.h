// Version, module and process identity queries: the running program as Windows would
// describe it (a Windows version of the Vista family, the executable from /proc/self/exe).
// Every function may be called from any thread.
#pragma once

#include "pal/types.h"

#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 1
#define MAX_PATH 260

// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA), which is 148 as on Windows.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOW) (276 on Windows, where WCHAR has two
// bytes; larger here, where each WCHAR element holds one UTF-16 unit in four bytes).
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

// The extended form, passed to GetVersionExW through a cast with its own size in the size field.
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA has the Windows size");

// Reports Windows 6.0 (the Vista family), build 6002, "Service Pack 2", platform
// VER_PLATFORM_WIN32_NT. FALSE with 87 when the size field names no known structure.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
// As GetVersionExA; also fills OSVERSIONINFOEXW (service pack 2.0, no suite bits, a workstation).
BOOL GetVersionExW(LPOSVERSIONINFOW info);

// Null name only: the executable's module handle (fixed and non-null). Any other name
// gives null with 126.
HMODULE GetModuleHandleA(LPCSTR module_name);
HMODULE GetModuleHandleW(LPCWSTR module_name);

// The executable's full path (/proc/self/exe) for a null module or the executable's handle;
// 0 with 126 for another module. Returns the length without the terminator; a path that does
// not fit is cut to size - 1 characters and terminated, the result is size and the last error
// 122, as on Windows. The wide form gives UTF-16 code units.
DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);

DWORD GetCurrentProcessId();
