/*
 * Escapes bytes for log output in the form chosen per call. With short_forms, six bytes get
 * backslash forms; with hex_keeping_lines, tab, line feed and carriage return pass unchanged;
 * every other non-printing byte is written as \xNN. quote_for_log quotes the result and shortens
 * long data.
 */
#include "soul/log/escape_for_log.hpp"

namespace soul {

namespace {

const unsigned quote_whole_limit = 1000;
const unsigned quote_edge_length = 40;

// The short form of a byte, or null when it has none.
const char* short_form(unsigned char byte) {
    switch (byte) {
    case '\0': return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

}  // namespace

void escape_for_log(std::ostream& out, const char* data, unsigned length, escape_form form) {
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        // Only short_forms looks up the table. In other forms a double quote or backslash is
        // printable, so it goes out unchanged.
        if (form == escape_form::short_forms) {
            const char* const shown = short_form(byte);
            if (shown != nullptr) {
                out << shown;
                continue;
            }
        }
        const bool kept_line_layout =
            form == escape_form::hex_keeping_lines && (byte == '\t' || byte == '\n' || byte == '\r');
        if ((byte >= 0x20 && byte < 0x7f) || kept_line_layout) {
            out << static_cast<char>(byte);
        } else {
            // Written digit by digit, so the stream's base and fill stay as they are.
            const char hex[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
            out.write(hex, 4);
        }
    }
}

void quote_for_log(std::ostream& out, const char* data, unsigned length) {
    out << '"';
    // Uses escape_for_log's default form. Data over 1000 bytes shows its first and last 40 with
    // the count left out between them; 1001 bytes give 921.
    if (length <= quote_whole_limit) {
        escape_for_log(out, data, length);
    } else {
        escape_for_log(out, data, quote_edge_length);
        out << "\"..." << (length - 2 * quote_edge_length) << " bytes...\"";
        escape_for_log(out, data + length - quote_edge_length, quote_edge_length);
    }
    out << '"';
}

}  // namespace soul
