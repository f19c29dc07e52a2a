#include "hierarchy/udp_client.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "soul/interrupted_exception.hpp"
#include "soul/io_failure.hpp"
#include "soul/socket_functions.hpp"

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
    : socket(create_udp_socket()), request(core, reinterpret_cast<HANDLE>(socket.get()), nullptr, nullptr) {
    const int receive_buffer = 524288;
    if (setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
                   sizeof receive_buffer) != 0)
        std::clog << " setsockopt(SO_RCVBUF) failed\n";
    soul::net::bind_socket(any_address(port), socket.get());
}

udp_client::~udp_client() {}

int udp_client::read(char* buffer, int size, const boost::xtime& wait) {
    if (request.idle()) {
        pending_.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
        request.read(pending_.data(), size);
    }
    const unsigned long milliseconds = static_cast<std::uint32_t>(wait.sec) * 1000ul +
                                       static_cast<unsigned long>(wait.nsec / 1000);
    try {
        request.finish(milliseconds);
    } catch (soul::interrupted_exception const&) {
        return -1;
    }
    const int count = static_cast<int>(request.bytes);
    if (count > 0) {
        const int copied = std::min(count, size);
        std::memcpy(buffer, pending_.data(), static_cast<std::size_t>(copied));
        return copied;
    }
    std::clog << "Bad UDP packet transfer in Brontel receiver.\n";
    return count;
}
