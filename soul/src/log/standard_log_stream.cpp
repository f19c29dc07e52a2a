/*
 * Writes each message to the console as "[labels] text" on its own line, levels below 40 to the
 * standard error handle and all others to standard output.
 */
#include "soul/log/standard_log_stream.hpp"

#include <string>

#include "pal/windows.h"

namespace soul {

void standard_log_stream::write_message(log_message& message) {
    const std::string line = "[" + message.labels + "] " + message.text + "\n";
    HANDLE console = GetStdHandle(message.level < 40 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteConsoleA(console, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace soul
