// The Windows error form and the exceptions that carry it: the failed operation's name, the
// error code in hexadecimal and the system's message for it. Stateless; any thread may use
// these, and the exceptions may be copied across threads.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

#include "pal/windows.h"

namespace soul {
namespace osutil {
namespace win32 {

// Writes "(", the code as "0x" and eight lower-case hexadecimal digits (code 0 as ten zeros),
// ") " and the system's message for the code with its own line end; nothing follows ") " when
// the system has no message. The stream's flags, fill and width are left as they were.
void format_win32_error(std::ostream& out, DWORD code);

// what + ": " + the error form of the code.
std::string win32_error_message(std::string what, DWORD code);

// A failed Windows call; its text is win32_error_message(what, code) and it keeps nothing else.
class win32_error : public std::runtime_error {
public:
    win32_error(const std::string& what, DWORD code);
};

// Throws a plain std::runtime_error (not a win32_error) with win32_error_message(what, code).
[[noreturn]] void throw_win32_error(const char* what, DWORD code);

}  // namespace win32
}  // namespace osutil
}  // namespace soul
