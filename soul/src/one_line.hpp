// The text of a system message without the line end it brings along, for a message that goes
// inside one log line. A plain function; any thread.
#pragma once

#include <string>

namespace soul {

inline std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace soul
