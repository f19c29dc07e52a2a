// yaml::builder: the target of the reader grammar's actions; it assembles the mapping of one
// document level by level while the grammar matches. `current` is the level being read,
// `stack` the enclosing levels, innermost last. One builder serves one document, on one thread.
#pragma once

#include <deque>
#include <string>

#include <boost/any.hpp>

#include "yaml/mapping.hpp"

namespace yaml {

struct builder_state {
    int indent = 0;        // spaces before every key of this level
    int min_indent = 0;    // least indentation of the first key of a level opened below
    mapping map;           // the pairs of this level finished so far
    std::string pair_key;  // the key of the pair being read
};

class builder {
public:
    // indentation matched: indent = its length, min_indent one more.
    void set_indent(const char* first, const char* last);
    // A plain scalar matched.
    void set_plain(const char* first, const char* last);
    // One ordinary byte of a quoted body, and one resolved escape.
    void append_range(const char* first, const char* last);
    void append_char(char c);
    // The closing quote matched: the collected bytes become the last scalar.
    void end_quoted();
    void set_key();
    void set_value();
    // The line end that opens a nested level: the level is saved and its map emptied.
    void begin_map();
    // The nested level ended: its map becomes the value and the saved level comes back.
    void end_map();
    // The pair matched whole: stored under its key, replacing an earlier value.
    void end_pair();

    std::string quoted;
    std::string last_scalar;
    boost::any value;
    builder_state current;
    std::deque<builder_state> stack;
};

}  // namespace yaml
