/*
 * Provides a Windows-style system API on Linux. Version queries always report the fixed values
 * below, whatever the host runs. Module functions know only one module, the executable, identified
 * by a null handle or a fixed handle value. Its path comes from /proc/self/exe through
 * read_executable_path and is copied out by copy_module_path, after module_path_arguments_valid
 * has checked the arguments in a set order. Failures set the last error and return zero or FALSE.
 */
#include "pal/system.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "pal/utf16.h"

namespace {

// Fixed values copied into every version structure by fill_version.
const DWORD reported_major_version = 6;
const DWORD reported_minor_version = 0;
const DWORD reported_build_number = 6002;
const char reported_service_pack[] = "Service Pack 2";

// Windows gives the executable's image base as its module handle; any fixed non-null value
// that the handle table never issues serves here.
HMODULE const executable_module = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000));

template <class Info>
void fill_version(Info& info) {
    // Works for both the A and W structures, because only the element type of szCSDVersion differs
    // between them.
    info.dwMajorVersion = reported_major_version;
    info.dwMinorVersion = reported_minor_version;
    info.dwBuildNumber = reported_build_number;
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::size_t i = 0;
    for (; reported_service_pack[i] != '\0'; ++i) info.szCSDVersion[i] = reported_service_pack[i];
    // The rest of szCSDVersion is zero-filled, so nothing the caller left in the array remains.
    for (; i < sizeof info.szCSDVersion / sizeof info.szCSDVersion[0]; ++i) info.szCSDVersion[i] = 0;
}

bool is_executable_module(HMODULE module) {
    // A null handle stands for the calling executable, as it does in Windows.
    return module == nullptr || module == executable_module;
}

// The executable's path, or false with the last error set.
bool read_executable_path(std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        // readlink neither terminates the text nor reports truncation. A result that fills the
        // whole buffer may be cut, so the buffer is doubled (256, 512, ...) and the read is tried
        // again.
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            pal::set_last_error_from_errno(errno);
            return false;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            path.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Copies as much of `text` as fits, Windows fashion: terminated always; a cut text gives
// size and 122.
template <class Char, class Text>
DWORD copy_module_path(const Text& text, Char* destination, DWORD size) {
    // A strict less-than leaves room for the terminator. A 10-unit text needs a size of at least
    // 11.
    if (text.size() < size) {
        std::copy(text.begin(), text.end(), destination);
        destination[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    // With size 5 and "/usr/bin/x", the buffer gets "/usr" plus a terminator and the call returns
    // 5.
    std::copy(text.begin(), text.begin() + (size - 1), destination);
    destination[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

template <class Char>
bool module_path_arguments_valid(HMODULE module, Char* destination, DWORD size) {
    // The module is checked first, so an unknown module reports ERROR_MOD_NOT_FOUND even when the
    // size is also 0.
    if (!is_executable_module(module)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    if (destination == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    // The size field must name this exact structure. Any other value is rejected before anything
    // is written.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fill_version(*info);
    return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                            info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fill_version(*info);
    // The extended fields are written only when the caller declared the larger structure, so a
    // plain OSVERSIONINFOW is never written past its end.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        OSVERSIONINFOEXW* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        extended->wServicePackMajor = 2;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = VER_NT_WORKSTATION;
        extended->wReserved = 0;
    }
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
    // Only the executable can be looked up. Any name, even the executable's own, fails.
    if (module_name != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return executable_module;
}

HMODULE GetModuleHandleW(LPCWSTR module_name) {
    if (module_name != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return executable_module;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
    if (!module_path_arguments_valid(module, file_name, size)) return 0;
    std::string path;
    if (!read_executable_path(path)) return 0;
    return copy_module_path(path, file_name, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size) {
    if (!module_path_arguments_valid(module, file_name, size)) return 0;
    std::string path;
    if (!read_executable_path(path)) return 0;
    // The path is converted before copying, so size and the return value count UTF-16 units, not
    // bytes.
    return copy_module_path(pal::utf8_to_utf16(path), file_name, size);
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
