// soul::message: the writer of one plaintalk message line (without its line end): the first
// field as it is, every further field after a space, in counted form when it needs one.
// A plain local object of its user.
#pragma once

#include <sstream>
#include <string>

namespace soul {

class message : public std::ostringstream {
public:
    message() = default;

    // Clears the text and writes the first field byte for byte, without encoding.
    void start(const std::string& first);
    // One space, then the field plain, or as "{" + its byte count + "}" + its bytes when it is
    // empty or holds a space, a left brace, a carriage return or a line feed.
    void add_field(const std::string& field);
    // The fields "ok", "ref" and ref.
    void add_ok_ref_fields(const std::string& ref);
};

}  // namespace soul
