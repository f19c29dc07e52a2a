// soul::peer_text: text that came from outside the process (a name, a command, a payload a peer
// sent, a path) as it goes into a log line: escaped as escape_for_log writes bytes, so that no
// line end or control byte of it reaches the log, and of a long text only its first bytes and
// its length, so that one request cannot flood the log or hold up the loop while it is written.
// A view on the caller's text, used while that text lives; any thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace soul {

class peer_text {
public:
    // The bytes of a text that are shown; of a longer text only these, and its length.
    static constexpr std::size_t shown_bytes = 256;

    // How the shown bytes stand in the line. Either way the escaped form writes every double
    // quote of the text with a backslash, so the marks around it cannot come from the text.
    enum class framing {
        // The escaped text; of a text longer than shown_bytes its first shown_bytes bytes
        // escaped, then "\"..." and the text's length and " bytes\"".
        bare,
        // Between double quotes the escaped form of the shown bytes, "..." after the quotes when
        // bytes were left out, then always " (", the text's length and " bytes)".
        quoted_with_length,
    };

    explicit peer_text(std::string_view text, framing frame = framing::bare) : text_(text), frame_(frame) {}

    // What the stream operator writes. The length is in decimal whatever the stream's base, and
    // the stream's base and fill are kept.
    std::string str() const;

    friend std::ostream& operator<<(std::ostream& out, peer_text const& text);

private:
    std::string_view text_;
    framing frame_;
};

}  // namespace soul
