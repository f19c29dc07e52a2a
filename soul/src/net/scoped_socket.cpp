#include "soul/net/scoped_socket.hpp"

namespace soul {
namespace net {

void close_socket(SOCKET& s) {
    if (s == INVALID_SOCKET) return;
    ::shutdown(s, SD_BOTH);
    ::closesocket(s);
    s = INVALID_SOCKET;
}

scoped_socket::~scoped_socket() {
    close();
}

SOCKET scoped_socket::take() {
    SOCKET taken = handle;
    handle = INVALID_SOCKET;
    return taken;
}

void scoped_socket::close() {
    close_socket(handle);
}

}  // namespace net
}  // namespace soul
