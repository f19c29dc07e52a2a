// element_record_reader: reads an element_record from a view of known size, string by string,
// never past the view's end: the renderer's side of the element slot, and the test tools'.
// Used by one thread at a time, and only while the slot holds a record for the reader.
#pragma once

#include <cstddef>
#include <string>

class element_record_reader {
public:
    // Reads from `record`, a view of `size` bytes; the cursor starts at the first value.
    element_record_reader(char const* record, std::size_t size);

    // The header (the design name), an empty one meaning no element; puts the cursor on the
    // first value again. A header that the view ends before its NUL reads as empty.
    void read_header(std::string& header);
    // Whether the record holds an element: its header is not empty. The cursor stays.
    bool has_element() const;
    // The next value; false at the terminator (an empty label), or where the view ends before
    // the value's third NUL (the record ends there). The outputs change only on true.
    bool read_value(std::string& label, std::string& attribute, std::string& text);

private:
    // The NUL-terminated string at `position` and the position after its NUL; false when the
    // view ends first.
    bool string_at(std::size_t position, std::string& text, std::size_t& next) const;

    char const* record_;
    std::size_t size_;
    std::size_t cursor_;
};
