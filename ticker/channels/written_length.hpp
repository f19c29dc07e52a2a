// The length of a text as the element records and the section lists write it: up to its first
// NUL byte, where a reader of the channel takes it to end. A plain function: any thread may call it.
#pragma once

#include <cstddef>
#include <string>

inline std::size_t written_length(std::string const& text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string::npos ? text.size() : nul;
}
