#include "soul/protocol/message.hpp"

#include <algorithm>

#include "soul/protocol/plaintalk_field.hpp"

namespace soul {

namespace {

const char line_end[] = "\r\n";
const std::size_t line_end_length = 2;

}  // namespace

message::text_buffer::int_type message::text_buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    text.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize message::text_buffer::xsputn(const char* bytes, std::streamsize count) {
    text.append(bytes, static_cast<std::size_t>(count));
    return count;
}

// start and add_field append to the text straight: the stream keeps no bytes of its own, so
// that is what writing through it would do, without its checks for every part.
message::message() : std::ostream(nullptr) {
    rdbuf(&buffer_);
}

void message::make_room(std::size_t count) {
    std::string& text = buffer_.text;
    const std::size_t needed = text.size() + count + line_end_length;
    // Doubling for small steps; exactly what is needed for a step larger than that.
    if (needed > text.capacity()) text.reserve(std::max(needed, 2 * text.capacity()));
}

void message::start(const std::string& first) {
    buffer_.text.clear();
    if (!good()) clear();
    make_room(first.size());
    buffer_.text.append(first);
}

void message::add_field(std::string_view field) {
    const std::string count = plaintalk_needs_count(field) ? plaintalk_count_prefix(field.size()) : std::string();
    make_room(1 + count.size() + field.size());
    std::string& text = buffer_.text;
    text.push_back(' ');
    text.append(count);
    text.append(field.data(), field.size());
}

void message::add_ok_ref_fields(const std::string& ref) {
    add_field("ok");
    add_field("ref");
    add_field(ref);
}

std::string message::take_line() {
    finish_line();
    std::string line;
    line.swap(buffer_.text);
    return line;
}

std::string const& message::finish_line() {
    buffer_.text.append(line_end, line_end_length);
    return buffer_.text;
}

}  // namespace soul
