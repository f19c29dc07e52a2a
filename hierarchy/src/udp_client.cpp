#include "hierarchy/udp_client.hpp"

#include <cstring>
#include <iostream>

#include "soul/net/io_failure.hpp"
#include "soul/net/socket_functions.hpp"

namespace {

SOCKET create_udp_socket() {
    const int protocol = soul::net::protocol_number("udp");
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) throw soul::net::io_failure("Can't create UDP socket");
    return s;
}

inline sockaddr_in any_address(int port = 0) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

}  // namespace

udp_client::udp_client(soul::asyncore& core, int port)
    : socket_(create_udp_socket()), request_(core, reinterpret_cast<HANDLE>(socket_.get()), nullptr, nullptr) {
    const int receive_buffer = 524288;
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
                   sizeof receive_buffer) != 0)
        std::clog << " setsockopt(SO_RCVBUF) failed\n";
    soul::net::bind_socket(any_address(port), socket_.get());
}

udp_client::~udp_client() {}
