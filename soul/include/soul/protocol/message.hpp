// soul::message: the writer of one plaintalk message line (without its line end): the first
// field as it is, every further field after a space, in counted form when it needs one. An
// output text stream over one string, which take_line hands out without a copy, so that a
// large message exists once. A plain local object of its user.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace soul {

class message : public std::ostream {
public:
    message();
    message(message const&) = delete;
    message& operator=(message const&) = delete;

    // Clears the text and writes the first field byte for byte, without encoding.
    void start(const std::string& first);
    // One space, then the field plain, or as "{" + its byte count + "}" + its bytes when it is
    // empty or holds a space, a left brace, a carriage return or a line feed.
    void add_field(std::string_view field);
    // The fields "ok", "ref" and ref.
    void add_ok_ref_fields(const std::string& ref);

    // The text so far.
    std::string const& str() const { return buffer_.text; }
    // The text with "\r\n" appended, taken out of the message, which is empty after.
    std::string take_line();
    // The text with "\r\n" appended, left in the message: the next start reuses its storage.
    std::string const& finish_line();

private:
    // Appends everything written to one string.
    struct text_buffer : std::streambuf {
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
        std::string text;
    };

    // Room for count more bytes and a line end: a large field is copied once, into storage
    // that already fits the line end.
    void make_room(std::size_t count);

    text_buffer buffer_;
};

}  // namespace soul
