/*
 * Gives the event server its overlapped accepts on the listening socket. Each accept opens a fresh
 * socket and issues AcceptEx into it, asking for no data, so the request completes as soon as a
 * connection arrives. The server then takes the socket with take_socket. The peer is read later
 * from the same buffer by peer_address, which must use the same zero data length and address room
 * as accept.
 */
#include "service/server_socket_request_with_addrlog.hpp"

#include "soul/net/scoped_socket.hpp"
#include "soul/net/socket_functions.hpp"

namespace {

// Room AcceptEx gets for each of the two addresses.
const DWORD address_room = 32;

}  // namespace

server_socket_request_with_addrlog::server_socket_request_with_addrlog(soul::asyncore& core, HANDLE listening_socket,
                                                                       void (*callback)(void*), void* context)
    : soul::llio_request(core, listening_socket, callback, context), socket_(INVALID_SOCKET) {}

server_socket_request_with_addrlog::~server_socket_request_with_addrlog() {
    // An AcceptEx still pending uses socket_, so the request is made idle before that socket is
    // closed.
    try {
        force_idle();
    } catch (...) {
        // The base's destructor waits again and logs what fails.
    }
    soul::net::close_socket(socket_);
}

void server_socket_request_with_addrlog::accept(char* buffer, int) {
    // The new socket is created before the old one is closed, so if creation throws, socket_ still
    // holds the previous socket and never a closed handle.
    SOCKET next = soul::net::create_tcp_socket();
    soul::net::close_socket(socket_);
    socket_ = next;
    const BOOL result =
        AcceptEx(reinterpret_cast<SOCKET>(handle()), socket_, buffer, 0, address_room, address_room, nullptr, this);
    update_state(result, "Accept");
}

SOCKET server_socket_request_with_addrlog::take_socket() {
    SOCKET taken = socket_;
    socket_ = INVALID_SOCKET;
    return taken;
}

soul::net::address_name server_socket_request_with_addrlog::peer_address(char const* buffer) {
    sockaddr* local = nullptr;
    sockaddr* remote = nullptr;
    int local_length = 0;
    int remote_length = 0;
    // The lengths passed here must match those AcceptEx was given, or the addresses are read at
    // the wrong offsets.
    GetAcceptExSockaddrs(const_cast<char*>(buffer), 0, address_room, address_room, &local, &local_length, &remote,
                         &remote_length);
    return soul::net::address_name(remote, remote_length);
}
