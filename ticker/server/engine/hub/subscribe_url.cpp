#include "engine/hub/subscribe_url.hpp"

#include <stdexcept>

namespace {

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The URL with every byte outside 0x20..0x7E shown as "\x" and two hexadecimal digits.
std::string shown(std::string const& url) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : url) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

void check_subscribe_url(std::string const& url) {
    for (char c : url) {
        if (is_control(static_cast<unsigned char>(c)))
            throw std::invalid_argument("Subscribe URL holds a control character: " + shown(url));
    }
}
