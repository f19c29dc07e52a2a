/*
 * Implements the shared text helpers: trimming of LF, CR, TAB and space, lookup in Expat's
 * attribute array, an atoi-like integer reader clamped to int, and XML escaping. Both public
 * escapers share one walk over the bytes. ASCII bytes are copied or replaced by references under
 * the text or attribute rules, and valid UTF-8 sequences pass through unchanged, except U+FFFE and
 * U+FFFF. A byte that starts no valid sequence becomes a numeric reference to its ANSI code page
 * character.
 */
#include "engine/document/document_text.hpp"

#include <cctype>
#include <climits>
#include <cstring>

#include "engine/document/ansi_text.hpp"
#include "soul/os/utf8.hpp"

namespace {

const char whitespace[] = "\n\r\t ";

// Writes a decimal character reference; for example, TAB (9) gives "&#9;".
void append_reference(std::string& out, unsigned code_point) {
    out += "&#";
    out += std::to_string(code_point);
    out += ';';
}

std::string escape_xml(std::string const& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        // ASCII bytes are handled one at a time, and their output depends only on the byte and on
        // the attribute flag.
        if (byte < 0x80) {
            ++p;
            switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute)
                    out += "&quot;";
                else
                    out += '"';
                break;
            // CR is referenced in both modes, since a reader would normalise a literal CR to LF.
            case '\r': out += "&#13;"; break;
            case '\t':
            case '\n':
                if (attribute)
                    append_reference(out, byte);
                else
                    out += static_cast<char>(byte);
                break;
            default:
                // Other control bytes below 0x20 cannot appear in XML, so they are written as the
                // three UTF-8 bytes of U+FFFD.
                if (byte < 0x20)
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(byte);
                break;
            }
            continue;
        }
        const char* start = p;
        const std::pair<const char*, std::size_t> sequence = soul::utf8::check_sequence(p, end);
        if (sequence.first != nullptr) {
            // U+FFFE and U+FFFF are no XML characters either.
            const bool non_character = sequence.second == 3 && byte == 0xEF &&
                                       static_cast<unsigned char>(start[1]) == 0xBF &&
                                       static_cast<unsigned char>(start[2]) >= 0xBE;
            if (non_character)
                out += "\xEF\xBF\xBD";
            else
                out.append(start, sequence.second);
        } else {
            // Only this one byte is consumed, so the byte after it is examined afresh as the start
            // of a character.
            append_reference(out, ansi_byte_code_point(byte));
            p = start + 1;
        }
    }
    return out;
}

}  // namespace

std::string trim_whitespace(std::string const& text) {
    const std::string::size_type first = text.find_first_not_of(whitespace);
    // Empty or all-whitespace text returns here, so below, last is never npos and never before
    // first.
    if (first == std::string::npos) return std::string();
    const std::string::size_type last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

const char* find_attribute(const XML_Char** attributes, const char* name) {
    if (attributes == nullptr || name == nullptr) return nullptr;
    // Entries alternate name and value up to a null name; with a duplicated name the first one
    // wins.
    for (const XML_Char** entry = attributes; entry[0] != nullptr; entry += 2) {
        if (std::strcmp(entry[0], name) == 0) return entry[1];
    }
    return nullptr;
}

int leading_integer(const char* text) {
    if (text == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Once the value passes INT_MAX + 1, further digits are still read but no longer added, so
        // the long long cannot overflow. The + 1 lets "-2147483648" reach exactly INT_MIN.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    // For example, "99999999999" stops growing above 2147483648 and is clamped to INT_MAX.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int leading_integer(std::string const& text) {
    return leading_integer(text.c_str());
}

std::string escape_xml_text(std::string const& text) {
    return escape_xml(text, false);
}

std::string escape_xml_attribute(std::string const& text) {
    return escape_xml(text, true);
}
