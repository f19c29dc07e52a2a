// The escaped and quoted forms in which received and written bytes appear in diagnostics.
// Plain functions without shared state; any thread.
#pragma once

#include <ostream>

namespace soul {

// Byte by byte: NUL, TAB, LF and CR as \0 \t \n \r, a double quote and a backslash with a
// backslash before them, other bytes that are not printable ASCII as \x and two lower-case
// hexadecimal digits, printable ones as themselves. The stream's base and fill are kept.
void escape_for_log(std::ostream& out, const char* data, unsigned length);

// Between double quotes: the escaped form of data up to 1000 bytes long; of longer data the
// first 40 bytes, "\"...", the number of bytes left out, " bytes...\"" and the last 40 bytes.
void quote_for_log(std::ostream& out, const char* data, unsigned length);

}  // namespace soul
