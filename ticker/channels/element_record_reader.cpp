/*
 * Reads the record through string_at, which finds each NUL with memchr inside the view. The
 * constructor reads the header so that read_value starts at the first value, and read_value moves
 * the cursor only after all three strings of a value are found.
 */
#include "channels/element_record_reader.hpp"

#include <cstring>

element_record_reader::element_record_reader(char const* record, std::size_t size)
    : record_(record), size_(size), cursor_(0) {
    std::string header;
    read_header(header);
}

void element_record_reader::read_header(std::string& header) {
    std::size_t next = 0;
    if (!string_at(0, header, next)) {
        header.clear();
        next = size_;  // no value can follow a header that is not ended
    }
    cursor_ = next;
}

bool element_record_reader::has_element() const {
    // Needs a non-NUL first byte and a NUL somewhere in the view; the cursor is not used.
    return size_ > 0 && record_[0] != '\0' && std::memchr(record_, '\0', size_) != nullptr;
}

bool element_record_reader::read_value(std::string& label, std::string& attribute, std::string& text) {
    std::string parts[3];
    std::size_t position = cursor_;
    for (std::string& part : parts) {
        if (!string_at(position, part, position)) return false;
        // Only an empty label ends the record; an empty attribute or text is still a value.
        if (&part == &parts[0] && part.empty()) return false;  // the terminator
    }
    cursor_ = position;
    label.swap(parts[0]);
    attribute.swap(parts[1]);
    text.swap(parts[2]);
    return true;
}

bool element_record_reader::string_at(std::size_t position, std::string& text, std::size_t& next) const {
    if (position >= size_) return false;
    const void* nul = std::memchr(record_ + position, '\0', size_ - position);
    if (nul == nullptr) return false;
    const std::size_t length = static_cast<char const*>(nul) - (record_ + position);
    text.assign(record_ + position, length);
    // `next` may equal size_; the next call then returns false at the first check.
    next = position + length + 1;
    return true;
}
