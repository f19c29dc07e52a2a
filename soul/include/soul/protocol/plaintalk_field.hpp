// When a plaintalk field is sent counted, and its counted form: the one rule of every writer of
// plaintalk (the message writer, the tickertalk reply line, clients and their tests). Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace soul {

// True when the field cannot travel plain: it is empty, or it holds a space, a left brace, a
// carriage return or a line feed, which the reader takes for a field or line boundary or for the
// start of a count.
inline bool plaintalk_needs_count(std::string_view field) {
    return field.empty() || field.find_first_of(" {\r\n") != std::string_view::npos;
}

// "{" + the byte count + "}": what goes before a field's bytes in the counted form.
inline std::string plaintalk_count_prefix(std::size_t size) {
    return "{" + std::to_string(size) + "}";
}

// The field in the counted form, whatever it holds.
inline std::string plaintalk_counted(std::string const& field) {
    return plaintalk_count_prefix(field.size()) + field;
}

// The field as a writer sends it: counted when it needs it, else plain.
inline std::string plaintalk_field(std::string const& field) {
    return plaintalk_needs_count(field) ? plaintalk_counted(field) : field;
}

}  // namespace soul
