// soul::one_line: the text of a system message without the line end it brings along (the
// Windows error texts end with CR LF), for a message that goes inside one log line: a logger
// would make two records of it otherwise. A plain function; any thread.
#pragma once

#include <string>

namespace soul {

inline std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace soul
