// The texts of the host's record: a C string that may be null, a text quoted on one line, a
// float as the record writes it, and a line of the host's journal (registration and other
// host calls). Host thread only.
#pragma once

#include <string>

namespace nuvhost {

// The text, or "" for nullptr.
std::string text_or(const char* s);
void journal(std::string const& line);
// Records a lookup by property and type code (record::lookups).
void note_lookup(std::string const& what, const char* property, int type);
// A text in quotes on one line: the line breaks LF and CR written as \n and \r.
std::string quoted(std::string const& s);
std::string number(float v);

}  // namespace nuvhost
