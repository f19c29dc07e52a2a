/*
 * Provides Windows-style queries for the user name, host name, process memory counters and
 * environment variables, using Linux sources. Names come from the passwd entry and gethostname,
 * are converted to UTF-16, and are handed out by copy_name, which follows the Windows size-in,
 * size-out convention. Memory counters are read from /proc/self/status and /proc/self/stat for the
 * calling process only, which is named by the pseudo-handle from GetCurrentProcess.
 */
#include "pal/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "pal/utf16.h"

namespace {

// The fixed pseudo-handle returned by GetCurrentProcess. It is the only handle
// GetProcessMemoryInfo accepts.
HANDLE const current_process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Copies the units and a terminator when they fit; otherwise FALSE with 122 and the needed size.
bool copy_name(const std::wstring& name, LPWSTR buffer, LPDWORD size) {
    // Counts the terminator. A 4-unit name needs 5.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    // A null buffer is treated as too small, so passing null with any size works as a size query.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
    buffer[name.size()] = 0;
    return true;
}

// "Name:   1234 kB" lines of /proc/self/status, in bytes; 0 when missing.
std::size_t status_bytes(const std::string& status, const char* field) {
    // The leading newline ties the key to the start of a line. For "\nVmRSS:   1234 kB", strtoull
    // skips the spaces, reads 1234 and returns 1263616.
    const std::string key = std::string("\n") + field + ":";
    const std::size_t at = status.find(key);
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(status.c_str() + at + key.size(), nullptr, 10)) * 1024;
}

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    // If the file cannot be opened, nothing is streamed and the result is empty.
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace

HANDLE GetCurrentProcess() {
    return current_process;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<char> scratch(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, scratch.data(), scratch.size(), &found);
    // A lookup error, a missing entry and an empty name all give the same error.
    if (error != 0 || found == nullptr || found->pw_name == nullptr || *found->pw_name == '\0') {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    const std::wstring name = pal::utf8_to_utf16(found->pw_name);
    if (!copy_name(name, buffer, size)) return FALSE;
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The buffer is zero-filled and gethostname gets one byte less than its size, so the text
    // stays terminated even if the name is cut.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        pal::set_last_error_from_errno(errno);
        return FALSE;
    }
    const std::wstring name = pal::utf8_to_utf16(host);
    if (!copy_name(name, buffer, size)) return FALSE;
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
    if (process != current_process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (counters == nullptr || size < sizeof(PROCESS_MEMORY_COUNTERS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const std::string status = read_all("/proc/self/status");
    // Both files are read in full before any check, so a failure leaves the counters untouched.
    const std::string stat = read_all("/proc/self/stat");
    // The fields after the command name, which is in parentheses and may hold anything.
    const std::size_t name_end = stat.rfind(')');
    if (status.empty() || name_end == std::string::npos) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Counting starts at 3 because the text after the name begins with field 3, the state.
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    unsigned long long minor_faults = 0, major_faults = 0;
    // state(3) ppid pgrp session tty_nr tpgid flags minflt(10) cminflt majflt(12)
    for (int number = 3; number <= 12 && fields >> field; ++number) {
        if (number == 10) minor_faults = std::strtoull(field.c_str(), nullptr, 10);
        if (number == 12) major_faults = std::strtoull(field.c_str(), nullptr, 10);
    }
    *counters = PROCESS_MEMORY_COUNTERS{};
    counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    // Windows has one fault count, so minor and major faults are added together.
    counters->PageFaultCount = static_cast<DWORD>(minor_faults + major_faults);
    counters->WorkingSetSize = status_bytes(status, "VmRSS");
    counters->PeakWorkingSetSize = status_bytes(status, "VmHWM");
    counters->PagefileUsage = status_bytes(status, "VmSwap");
    // No peak swap figure is read, so the current value is used for the peak.
    counters->PeakPagefileUsage = counters->PagefileUsage;
    return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* value = name == nullptr ? nullptr : std::getenv(name);
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::size_t length = std::strlen(value);
    // When the value does not fit, the needed size including the terminator is returned and the
    // buffer is untouched. For "abc", a size of 3 returns 4, and a size of 4 copies it and returns
    // 3.
    if (buffer == nullptr || length >= size) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}
