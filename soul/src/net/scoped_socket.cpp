#include "soul/net/scoped_socket.hpp"

namespace soul {
namespace net {

void close_socket(SOCKET& s) {
    if (s == INVALID_SOCKET) return;
    ::shutdown(s, SD_BOTH);
    ::closesocket(s);
    s = INVALID_SOCKET;
}

void reset_socket(SOCKET& s) {
    if (s == INVALID_SOCKET) return;
    // No shutdown first: a close that does not linger resets the connection.
    const linger abortive{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    ::closesocket(s);
    s = INVALID_SOCKET;
}

scoped_socket::~scoped_socket() {
    close();
}

SOCKET scoped_socket::take() {
    SOCKET taken = handle_;
    handle_ = INVALID_SOCKET;
    return taken;
}

void scoped_socket::close() {
    close_socket(handle_);
}

}  // namespace net
}  // namespace soul
