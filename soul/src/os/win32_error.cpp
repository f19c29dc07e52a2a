#include "soul/os/win32_error.hpp"

#include <cstdio>
#include <sstream>

namespace soul {
namespace osutil {
namespace win32 {

void format_win32_error(std::ostream& out, DWORD code) {
    // The message is looked up first, as the system does; the caller's last error survives it.
    const DWORD caller_error = GetLastError();
    char message[1024];
    const DWORD message_length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                                code, 0, message, sizeof message, nullptr);
    SetLastError(caller_error);

    // Written unformatted, so the caller's base, fill and width neither shape the form nor
    // change. Code 0 has no "0x": a zero number is shown without its base prefix.
    char number[16];
    if (code == 0)
        std::snprintf(number, sizeof number, "0000000000");
    else
        std::snprintf(number, sizeof number, "0x%08x", static_cast<unsigned>(code));
    out.write("(", 1);
    out.write(number, 10);
    out.write(") ", 2);
    if (message_length != 0) out.write(message, message_length);
}

std::string win32_error_message(std::string what, DWORD code) {
    std::ostringstream text;
    text << what << ": ";
    format_win32_error(text, code);
    return text.str();
}

win32_error::win32_error(const std::string& what, DWORD code) : std::runtime_error(win32_error_message(what, code)) {}

void throw_win32_error(const char* what, DWORD code) {
    throw std::runtime_error(win32_error_message(what, code));
}

}  // namespace win32
}  // namespace osutil
}  // namespace soul
