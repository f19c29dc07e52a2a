/*
 * Owns one socket handle: take gives up ownership by clearing it, and close, also run on
 * destruction, shuts down and closes a held handle only once.
 */
#include "soul/scoped_socket.hpp"

namespace soul {
namespace net {

scoped_socket::~scoped_socket() { close(); }

SOCKET scoped_socket::take() {
    SOCKET taken = handle;
    handle = INVALID_SOCKET;
    return taken;
}

void scoped_socket::close() {
    if (handle == INVALID_SOCKET) return;
    ::shutdown(handle, SD_BOTH);
    ::closesocket(handle);
    handle = INVALID_SOCKET;
}

}  // namespace net
}  // namespace soul
