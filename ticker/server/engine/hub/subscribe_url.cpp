/*
 * Refuses subscribe URLs that hold control bytes; each char is cast to unsigned first, since a
 * signed char above 0x7F would compare below 0x20.
 */
#include "engine/hub/subscribe_url.hpp"

#include <stdexcept>

#include "soul/log/peer_text.hpp"

namespace {

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

void check_subscribe_url(std::string const& url) {
    for (char c : url) {
        if (is_control(static_cast<unsigned char>(c)))
            throw std::invalid_argument("Subscribe URL holds a control character: " + soul::peer_text(url).str());
    }
}
