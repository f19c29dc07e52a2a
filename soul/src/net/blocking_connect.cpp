/*
 * Connects a TCP socket synchronously. connect_to turns host and port into an IPv4 address and
 * opens a socket, handing it to the caller only after blocking_connect succeeds. A failed connect
 * throws socket_error carrying the Winsock error code.
 */
#include "soul/net/blocking_connect.hpp"

#include "soul/log/scoped_time_check.hpp"
#include "soul/net/socket.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"

namespace soul {
namespace net {

void blocking_connect(SOCKET s, const sockaddr* address, int length) {
    scoped_time_check check(1100, "soul::net::blocking_connect");
    if (::connect(s, address, length) != 0) throw socket_error("Couldn't connect", WSAGetLastError());
}

SOCKET connect_to(const char* host, const char* port) {
    sockaddr_in address = make_address(host, port, "tcp");
    socket connected;  // shut down and closed when connecting throws
    blocking_connect(connected.get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address));
    // take releases ownership, so the guard does not close the connected socket on return.
    return connected.take();
}

}  // namespace net
}  // namespace soul
