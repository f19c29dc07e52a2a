// server_socket_request_with_addrlog: the event server's one overlapped accept on its listening
// socket: each accept takes a connection into a new socket, which the server then takes over.
// The outcome reaches the server through the request's completion callback. Loop thread only.
#pragma once

#include "pal/windows.h"
#include "soul/loop/llio_request.hpp"
#include "soul/net/address_name.hpp"

namespace soul {
class asyncore;
}

class server_socket_request_with_addrlog : public soul::llio_request {
public:
    // No accept socket yet; the callback may be set later.
    server_socket_request_with_addrlog(soul::asyncore& core, HANDLE listening_socket, void (*callback)(void*),
                                       void* context);
    // Waits out an accept in progress, then shuts down and closes an accept socket still held.
    ~server_socket_request_with_addrlog();

    // Creates the next accept socket (io_failure "Can't create TCP/IP socket" or "Protocol
    // unknown. Perhaps winsock isn't initialized"), closes the previous one if still held, and
    // issues AcceptEx into it with the buffer, receiving no data, 32 bytes of room for each
    // address. The outcome goes to update_state under the operation name "Accept".
    void accept(char* buffer, int size);

    // Hands the accepted socket over; INVALID_SOCKET stays behind.
    SOCKET take_socket();

    // The peer of the connection the last accept took, from the addresses that accept wrote to
    // its buffer (given here again): numeric host and port.
    static soul::net::address_name peer_address(char const* buffer);

private:
    SOCKET socket_;  // owned: the socket being accepted into; INVALID_SOCKET when none
};
