/*
 * Prints a peer's text escaped, showing at most shown_bytes bytes followed by the full length;
 * str() renders the same form into a string.
 */
#include "soul/log/peer_text.hpp"

#include <sstream>
#include <string>

#include "soul/log/escape_for_log.hpp"

namespace soul {

std::ostream& operator<<(std::ostream& out, peer_text const& text) {
    const std::size_t length = text.text_.size();
    const bool cut = length > peer_text::shown_bytes;
    const auto shown = static_cast<unsigned>(cut ? peer_text::shown_bytes : length);
    // The length goes in as text, so that it is decimal whatever the stream's base.
    if (text.frame_ == peer_text::framing::bare) {
        escape_for_log(out, text.text_.data(), shown);
        if (cut) out << "\"..." << std::to_string(length) << " bytes\"";
    } else {
        out << '"';
        escape_for_log(out, text.text_.data(), shown);
        out << '"';
        if (cut) out << "...";
        out << " (" << std::to_string(length) << " bytes)";
    }
    return out;
}

std::string peer_text::str() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

}  // namespace soul
