// How often a part occurs in a text, counted without overlap: for tests that count the lines or
// words a program wrote. Any thread.
#pragma once

#include <string>

inline int occurrences(std::string const& text, std::string const& part) {
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}
