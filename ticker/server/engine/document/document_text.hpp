// Text helpers shared by the readers and writers of element and group documents: trimming,
// Expat attribute lookup, the bounded leading-number rule, and escaping for the documents the
// engine writes. Pure functions; any thread.
#pragma once

#include <string>

#include <expat.h>

// The text without leading and trailing LF, CR, TAB and space.
std::string trim_whitespace(std::string const& text);

// The value of the attribute `name` in Expat's (name, value, ..., null) array, or null.
const char* find_attribute(const XML_Char** attributes, const char* name);

// The leading decimal integer of a text as atoi reads it (white space, then an optional sign and
// digits; no number gives 0), held to the range of int instead of overflowing.
int leading_integer(const char* text);
int leading_integer(std::string const& text);

// Escapes a text for the content of an element: "&", "<" and ">" become references, and so does
// CR (which a reader would otherwise turn into LF). Characters that XML cannot hold (control
// characters other than TAB, LF and CR; U+FFFE and U+FFFF) become U+FFFD; a byte that is not part of valid UTF-8
// is written as the reference of the character it stands for in the ANSI code page, so a
// single-byte value reads back as its character.
std::string escape_xml_text(std::string const& text);

// As escape_xml_text, for an attribute value in quotation marks: the quotation mark, TAB, LF and
// CR become references too (a reader would turn those three into spaces).
std::string escape_xml_attribute(std::string const& text);
