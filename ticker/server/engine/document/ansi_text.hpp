// Conversion of text into the system's ANSI code page (the single-byte values of documents and
// the renderer), and the character an ANSI byte stands for. Pure functions; any thread.
#pragma once

#include <string>

// UTF-16 text (one unit per wchar_t) up to its first NUL, in the ANSI code page; a character the
// code page lacks becomes "?". Empty input gives "".
std::string wide_to_ansi(std::wstring const& text);

// UTF-8 text in the ANSI code page (through UTF-16); malformed UTF-8 becomes "?".
std::string utf8_to_ansi(std::string const& text);

// The Unicode code point of one byte of the ANSI code page.
unsigned ansi_byte_code_point(unsigned char byte);
