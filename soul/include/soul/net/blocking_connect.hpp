// soul::net::connect_to and soul::net::blocking_connect: connecting on the calling thread,
// with a warning when the connect takes longer than 1.1 seconds. Any thread; Windows Sockets
// must be started.
#pragma once

#include "pal/windows.h"

namespace soul {
namespace net {

// Connects; socket_error "Couldn't connect" on failure.
void blocking_connect(SOCKET s, const sockaddr* address, int length);
// A new TCP socket connected to the host and service (a number is the port); its failures
// throw, and the socket is closed first.
SOCKET connect_to(const char* host, const char* port);

}  // namespace net

using net::connect_to;

}  // namespace soul
