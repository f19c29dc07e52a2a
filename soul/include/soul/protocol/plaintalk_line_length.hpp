// soul::plaintalk_line_length: where the first whole plaintalk message of received text ends,
// for clients that read replies line by line (a counted field may hold line feeds of its own).
// A pure function; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "soul/protocol/plaintalk_limits.hpp"

namespace soul {

// The length of the first whole message of the text, its line feed included and counted parts
// skipped whole; 0 when no message is complete yet. A byte count over the reader's bound
// (plaintalk_max_byte_count) never completes a message either: 0.
inline std::size_t plaintalk_line_length(std::string const& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') return at + 1;
        if (c != '{') {
            ++at;
            continue;
        }
        std::size_t count = 0;
        for (++at; at < text.size() && text[at] != '}'; ++at) {
            if (text[at] < '0' || text[at] > '9') continue;
            const std::size_t digit = static_cast<std::size_t>(text[at] - '0');
            if (count > (plaintalk_max_byte_count - digit) / 10) return 0;
            count = count * 10 + digit;
        }
        if (at >= text.size()) return 0;
        at += 1 + count;
    }
    return 0;
}

}  // namespace soul
