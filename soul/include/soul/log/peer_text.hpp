// soul::peer_text: text that came from outside the process (a name, a command, a payload a peer
// sent) as it goes into a log line: escaped as escape_for_log writes bytes, so that no line end
// or control byte of it reaches the log, and of a long text only its first bytes and its length,
// so that one request cannot flood the log or hold up the loop while it is written. A view on the
// caller's text, used while that text lives; any thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace soul {

class peer_text {
public:
    // The bytes of a text that are shown; of a longer text only these, then its length.
    static constexpr std::size_t shown_bytes = 256;

    explicit peer_text(std::string_view text) : text_(text) {}

    // What the stream operator writes: the escaped text, or of a text longer than shown_bytes
    // its first shown_bytes bytes escaped, then "\"..." and the text's length and " bytes\"" (the
    // escaped form writes every double quote of the text with a backslash, so the mark cannot
    // come from the text itself).
    std::string str() const;

    friend std::ostream& operator<<(std::ostream& out, peer_text const& text);

private:
    std::string_view text_;
};

}  // namespace soul
