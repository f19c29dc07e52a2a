/*
 * Sends every message, whatever its level, to the debugger output as one bracketed-labels line.
 */
#include "soul/log/debug_log_target.hpp"

#include <string>

#include "pal/windows.h"

namespace soul {

void debug_log_target::write_message(log_message& message) {
    OutputDebugStringA(("[" + message.labels + "] " + message.text + "\n").c_str());
}

}  // namespace soul
