/*
 * Describes the Windows version as a short text and reads the user and computer names as UTF-8.
 * Names are read through one loop that retries the system call with a larger buffer while it
 * reports ERROR_INSUFFICIENT_BUFFER, and returns a fixed placeholder on any other failure.
 */
#include "soul/os/system_info.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "soul/os/utf8.hpp"

namespace soul {

namespace {

const DWORD first_name_buffer = 16;
// A name that keeps asking for more (it changes between calls, or the system misreports its
// size) ends the growth here and gives the placeholder.
const int most_growth_rounds = 8;

}  // namespace

std::string format_os_description(OSVERSIONINFOEXW const& version) {
    char text[128];
    // Version 6.1, build 7601, service pack 1.0, suite mask 0x100 and product type 1 give
    // "6.1.7601sp1.0(0x00000100,1)".
    std::snprintf(text, sizeof text, "%u.%u.%usp%u.%u(0x%08x,%u)", static_cast<unsigned>(version.dwMajorVersion),
                  static_cast<unsigned>(version.dwMinorVersion), static_cast<unsigned>(version.dwBuildNumber),
                  static_cast<unsigned>(version.wServicePackMajor), static_cast<unsigned>(version.wServicePackMinor),
                  static_cast<unsigned>(version.wSuiteMask), static_cast<unsigned>(version.wProductType));
    return text;
}

std::string get_os_description() {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed query gives the fixed text "[win32]" instead of numbers.
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) return "[win32]";
    return format_os_description(version);
}

std::string read_system_name(std::function<BOOL(LPWSTR, LPDWORD)> const& call, std::string const& placeholder) {
    std::vector<WCHAR> buffer(first_name_buffer);
    // Rounds 0 through 8 allow at most nine calls, so the buffer grows at most eight times.
    for (int round = 0; round <= most_growth_rounds; ++round) {
        DWORD size = static_cast<DWORD>(buffer.size());
        if (call(buffer.data(), &size)) {
            // A success that reports more characters than the buffer holds is not read from.
            if (size > buffer.size()) return placeholder;
            std::string name = utf8::from_wstring(std::wstring(buffer.data(), size));
            // GetUserNameW counts the terminating NUL in its size and GetComputerNameW does not,
            // so one trailing NUL is dropped when present.
            if (!name.empty() && name.back() == '\0') name.pop_back();
            return name;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return placeholder;
        // Grows to the reported size or to twice the buffer, whichever is larger: a 16-character
        // buffer asked for 20 becomes 32.
        buffer.resize(std::max<std::size_t>(size, buffer.size() * 2));
    }
    return placeholder;
}

std::string get_user_name() {
    return read_system_name(GetUserNameW, "invalid-user-name");
}

std::string get_host_name() {
    return read_system_name(GetComputerNameW, "invalid-host-name");
}

}  // namespace soul
