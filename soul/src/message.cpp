/*
 * Builds a space-separated message in the stream. start clears the stream and writes the first
 * word. add_field appends one field, with a length prefix when the field could not be read bare.
 */
#include "soul/message.hpp"

namespace soul {

namespace {

bool needs_count(const std::string& field) {
    return field.empty() || field.find_first_of(" {\r\n") != std::string::npos;
}

}  // namespace

void message::start(const std::string& first) {
    str(std::string());
    clear();
    write(first.data(), static_cast<std::streamsize>(first.size()));
}

void message::add_field(const std::string& field) {
    put(' ');
    if (needs_count(field)) {
        // For example, the field "a b" is written as " {3}a b", and an empty field as " {0}".
        const std::string count = "{" + std::to_string(field.size()) + "}";
        write(count.data(), static_cast<std::streamsize>(count.size()));
    }
    write(field.data(), static_cast<std::streamsize>(field.size()));
}

void message::add_ok_ref_fields(const std::string& ref) {
    add_field("ok");
    add_field("ref");
    add_field(ref);
}

}  // namespace soul
