// The machine and the account a program runs under, as text for the application header: the
// Windows version, the user name and the computer name. None of them fails: a fixed
// placeholder stands in when the system does not answer. Stateless; any thread.
#pragma once

#include <functional>
#include <string>

#include "pal/windows.h"

namespace soul {

// "major.minor.build" "sp" "spmajor.spminor" "(" suite mask as 0x and eight hex digits ","
// product type ")", or "[win32]" when the version query fails.
std::string get_os_description();
// The user's name in UTF-8, or "invalid-user-name".
std::string get_user_name();
// The computer's name in UTF-8, or "invalid-host-name".
std::string get_host_name();

// The version text of get_os_description for the given answer.
std::string format_os_description(OSVERSIONINFOEXW const& version);

// The procedure behind the two names: asks `call` with a buffer of 16 characters, grows it
// while the call reports a too small buffer (at least doubling, a bounded number of times),
// and gives the UTF-8 text without a trailing NUL, or the placeholder on any other failure.
std::string read_system_name(std::function<BOOL(LPWSTR, LPDWORD)> const& call, std::string const& placeholder);

}  // namespace soul
