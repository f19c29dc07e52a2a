// The texts of the host's record (see journal_text.hpp). Host thread only.
#include "journal_text.hpp"

#include "host_state.hpp"

#include <sstream>

namespace nuvhost {

std::string text_or(const char* s) {
    return s ? s : "";
}

void journal(std::string const& line) {
    host().rec.journal.push_back(line);
}

void note_lookup(std::string const& what, const char* property, int type) {
    // Fields are joined by single spaces, so a null property gives two spaces in a row, as in
    // "find  2".
    host().rec.lookups.push_back(what + " " + text_or(property) + " " + std::to_string(type));
}

std::string quoted(std::string const& s) {
    std::string out = "\"";
    // Only LF and CR are escaped; quotes and backslashes inside the text pass through unchanged.
    for (char c : s) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return out + "\"";
}

std::string number(float v) {
    std::ostringstream out;
    // Default stream format: six significant digits, so 0.1234567f prints as 0.123457 and 1.0f as
    // 1.
    out << v;
    return out.str();
}

}  // namespace nuvhost
