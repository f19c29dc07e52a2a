#include "yaml/builder.hpp"

#include <utility>

namespace yaml {

void builder::set_indent(const char* first, const char* last) {
    current.indent = static_cast<int>(last - first);
    current.min_indent = current.indent + 1;
}

void builder::set_plain(const char* first, const char* last) {
    last_scalar.assign(first, last);
}

void builder::append_range(const char* first, const char* last) {
    quoted.append(first, last);
}

void builder::append_char(char c) {
    quoted += c;
}

void builder::end_quoted() {
    last_scalar = quoted;
    quoted.clear();
}

void builder::set_key() {
    current.pair_key = last_scalar;
}

void builder::set_value() {
    value = last_scalar;
}

void builder::begin_map() {
    // The saved level takes the map over instead of a copy of it: the level being opened starts
    // empty anyway, and a copy at every nested key would make a long level quadratic.
    builder_state saved;
    saved.indent = current.indent;
    saved.min_indent = current.min_indent;
    saved.pair_key = current.pair_key;
    saved.map.swap(current.map);
    stack.push_back(std::move(saved));
}

void builder::end_map() {
    // The level's map is moved, not copied: it is replaced by the saved level's at once.
    value = std::move(current.map);
    current = std::move(stack.back());
    stack.pop_back();
}

// The value is moved: every pair sets it afresh (set_value or end_map) before its end_pair.
void builder::end_pair() {
    current.map[current.pair_key] = std::move(value);
}

}  // namespace yaml
