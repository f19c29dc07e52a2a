// element_record: the bytes of a ticker's element slot, the one element the renderer shows
// next: the design name, then label, attribute and text of each value, then an empty string,
// every string NUL-terminated. The writer of the service; pure functions, any thread.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <utility>

// One value of the element: ((label, attribute), text), the type the ticker element holds.
typedef std::pair<std::pair<std::string, std::string>, std::string> record_value;

// Bytes the record of this design and these values takes: each string up to its first NUL
// byte and its NUL, then the terminator. A value whose label is empty up to its first NUL byte
// takes none: it is not written (see write_element_record).
std::size_t element_record_size(std::string const& design, std::list<record_value> const& values);

// Writes the element's record from the start of `slot`, a view of `capacity` bytes (at least
// 2). An element with an empty key is written as the empty record. A record longer than the
// slot is never written: the empty record goes in its place and the result is false. A string
// is written up to its first NUL byte, so that the strings after it stay in step for the
// reader. A value whose label would be written empty is left out, since the reader takes an
// empty label for the terminator and would lose the values after it. The bytes after the
// terminator are left as they were.
bool write_element_record(char* slot, std::size_t capacity, std::string const& key, std::string const& design,
                          std::list<record_value> const& values);

// Writes the empty record, two NUL bytes (an empty header and the terminator): no element.
void write_empty_element_record(char* slot);
