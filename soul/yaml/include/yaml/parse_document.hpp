// yaml::parse_document: reads one document of the feed's YAML subset from a byte range and
// builds its mapping. Bad input never throws (only std::bad_alloc escapes); the outcome says how
// far the grammar matched. Works only on its own objects and reads the caller's range, so any
// thread may call it.
#pragma once

#include "yaml/mapping.hpp"

namespace yaml {

struct parse_result {
    // Matches [first, last) against the grammar; `document` gets the top-level mapping built,
    // whatever the outcome. Use it only when `full` is true.
    parse_result(char* first, char* last);

    char* stop;  // where matching ended: last after a full match, first after an aborted one
    bool hit;    // the grammar matched a prefix of the range
    bool full;   // hit, and stop is last
    int length;  // bytes matched; -1 without a hit
    mapping document;
};

typedef parse_result parse_document;

}  // namespace yaml
