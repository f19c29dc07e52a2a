#include "channels/element_record.hpp"

#include <cstring>

#include "channels/written_length.hpp"

namespace {

// Copies the string and its NUL to the cursor and moves the cursor past them.
void write_string(char*& cursor, std::string const& text) {
    const std::size_t length = written_length(text);
    std::memcpy(cursor, text.data(), length);
    cursor[length] = '\0';
    cursor += length + 1;
}

// An empty string where a label belongs is the record's terminator, so a value whose label is
// written empty cannot be carried: it is left out, and the values after it still reach the reader.
bool carried(record_value const& value) {
    return written_length(value.first.first) != 0;
}

}  // namespace

std::size_t element_record_size(std::string const& design, std::list<record_value> const& values) {
    std::size_t size = written_length(design) + 1;
    for (record_value const& value : values)
        if (carried(value))
            size += written_length(value.first.first) + 1 + written_length(value.first.second) + 1 +
                    written_length(value.second) + 1;
    return size + 1;
}

bool write_element_record(char* slot, std::size_t capacity, std::string const& key, std::string const& design,
                          std::list<record_value> const& values) {
    if (key.empty()) {
        write_empty_element_record(slot);
        return true;
    }
    if (element_record_size(design, values) > capacity) {
        write_empty_element_record(slot);
        return false;
    }
    char* cursor = slot;
    write_string(cursor, design);
    for (record_value const& value : values) {
        if (!carried(value)) continue;
        write_string(cursor, value.first.first);
        write_string(cursor, value.first.second);
        write_string(cursor, value.second);
    }
    *cursor = '\0';
    return true;
}

void write_empty_element_record(char* slot) {
    slot[0] = '\0';
    slot[1] = '\0';
}
