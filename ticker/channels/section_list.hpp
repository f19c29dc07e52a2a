// section_list: the bytes of a ticker's section area: each section title NUL-terminated, then
// one more NUL. The service writes it and the renderer reads it, both under the section mutex.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

// Writes the titles from the start of `area`, a view of `capacity` bytes, and returns how many
// were written. The list is cut after the last title that fits with the final NUL; nothing is
// written for an empty list or when not even the first title fits, so the area keeps its list.
// A title is written up to its first NUL byte. The bytes after the final NUL are left as they were.
std::size_t write_section_list(char* area, std::size_t capacity, std::list<std::string> const& titles);

// The titles up to the empty string. A title that the area ends before its NUL ends the list
// and is not taken.
std::vector<std::string> read_section_list(char const* area, std::size_t size);

// How many bytes from the start of the area the titles that read_section_list takes cover, each
// with its NUL (the final NUL not counted): two areas give the same titles exactly when these
// bytes are equal.
std::size_t section_list_extent(char const* area, std::size_t size);
