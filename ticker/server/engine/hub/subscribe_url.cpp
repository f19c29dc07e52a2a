#include "engine/hub/subscribe_url.hpp"

#include <sstream>
#include <stdexcept>

#include "soul/log/escape_for_log.hpp"

namespace {

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The URL with every byte outside 0x20..0x7E shown as "\x" and two hexadecimal digits.
std::string shown(std::string const& url) {
    std::ostringstream out;
    soul::escape_for_log(out, url.data(), static_cast<unsigned>(url.size()), soul::escape_form::hex);
    return out.str();
}

}  // namespace

void check_subscribe_url(std::string const& url) {
    for (char c : url) {
        if (is_control(static_cast<unsigned char>(c)))
            throw std::invalid_argument("Subscribe URL holds a control character: " + shown(url));
    }
}
