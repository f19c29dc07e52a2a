/*
 * Writes bytes to a log stream in readable form: printable ASCII as is, six bytes with backslash
 * forms, every other byte as \xNN. quote_for_log wraps the result in double quotes and shortens
 * long data to its two ends.
 */
#include "soul/escape_for_log.hpp"

namespace soul {

namespace {

const unsigned quote_whole_limit = 1000;
const unsigned quote_edge_length = 40;

}  // namespace

void escape_for_log(std::ostream& out, const char* data, unsigned length) {
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        switch (byte) {
        case '\0': out << "\\0"; break;
        case '\t': out << "\\t"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        default:
            // 0x7f and every byte above it are non-printing too, so they go as hex.
            if (byte >= 0x20 && byte < 0x7f) {
                out << static_cast<char>(byte);
            } else {
                // Written digit by digit, so the stream's base and fill stay as they are.
                const char hex[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
                out.write(hex, 4);
            }
        }
    }
}

void quote_for_log(std::ostream& out, const char* data, unsigned length) {
    out << '"';
    // Up to 1000 bytes are shown whole. Example: 2500 bytes give the first 40, then ...2420
    // bytes... between the two quoted parts, then the last 40.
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
