// The escaped and quoted forms in which received and written bytes appear in diagnostics.
// Plain functions without shared state; any thread.
#pragma once

#include <ostream>

namespace soul {

// Which bytes escape_for_log writes in a short form. In every form the printable ASCII bytes
// (0x20 to 0x7E) stand as themselves unless said otherwise, and every other byte is \x and two
// lower-case hexadecimal digits.
enum class escape_form {
    // NUL, TAB, LF and CR as \0 \t \n \r, a double quote and a backslash with a backslash
    // before them: the form of received and written bytes.
    short_forms,
    // No short forms: every byte outside 0x20..0x7E as \x and two digits.
    hex,
    // As hex, but TAB, LF and CR stand as themselves, so a document keeps its lines.
    hex_keeping_lines,
};

// Byte by byte in the form given; the stream's base and fill are kept.
void escape_for_log(std::ostream& out, const char* data, unsigned length, escape_form form = escape_form::short_forms);

// Between double quotes: the escaped form of data up to 1000 bytes long; of longer data the
// first 40 bytes, "\"...", the number of bytes left out, " bytes...\"" and the last 40 bytes.
void quote_for_log(std::ostream& out, const char* data, unsigned length);

}  // namespace soul
