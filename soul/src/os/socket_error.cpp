/*
 * Builds the texts of socket exceptions from Winsock error codes through the Win32 message
 * formatter. The text is kept in a shared, immutable string, so a copied exception shares it and
 * what() returns it rather than the base class text. bind_failed adds the thread's last socket
 * error, or a given code, with an optional advice text.
 */
#include "soul/os/socket_error.hpp"

#include <utility>

#include "pal/windows.h"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {
namespace net {

std::string socket_error_message(std::string what, int code) {
    // Winsock codes are system error codes, so the same system message lookup serves them.
    return osutil::win32::win32_error_message(std::move(what), static_cast<DWORD>(code));
}

socket_error::socket_error(const std::string& what, int code)
    : socket_error(std::make_shared<const std::string>(socket_error_message(what, code))) {}

// The base class receives a copy of the text; text_ keeps the shared one that what() returns.
socket_error::socket_error(std::shared_ptr<const std::string> text)
    : std::ios_base::failure(*text), text_(std::move(text)) {}

const char* socket_error::what() const noexcept {
    return text_->c_str();
}

// The code is read from WSAGetLastError at construction, so this must be built right after the
// failed call.
bind_failed::bind_failed() : socket_error("bind failed", WSAGetLastError()) {}

// The message is reduced to one line, and the advice follows after one space only when it is not
// empty.
bind_failed::bind_failed(std::string const& what, int code, std::string const& advice)
    : socket_error(std::make_shared<const std::string>(one_line(socket_error_message(what, code)) +
                                                       (advice.empty() ? "" : " " + advice))) {}

}  // namespace net
}  // namespace soul
