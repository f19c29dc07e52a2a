// Test helpers of the feed receiver library: a UDP sender on loopback, and a datagram read as the
// receiver reads one.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "hierarchy/udp_client.hpp"
#include "pal/windows.h"
#include "soul/loop/asyncore.hpp"
#include "soul/os/socket_error.hpp"

namespace feed_test {

// Sends each text as one datagram to 127.0.0.1:port. Windows Sockets must be started (a loop
// does it). Any thread may use one: a failure throws soul::net::socket_error, as Boost.Test's
// checks belong to the test's own thread.
class sender {
public:
    sender() : socket_(WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0)) {
        if (socket_ == INVALID_SOCKET) throw soul::net::socket_error("Can't create socket", WSAGetLastError());
    }
    ~sender() { closesocket(socket_); }
    sender(sender const&) = delete;
    sender& operator=(sender const&) = delete;

    SOCKET socket_handle() const { return socket_; }

    void send(std::string const& text, unsigned short port) {
        sockaddr_in to;
        std::memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        const int sent = sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (sent != static_cast<int>(text.size()))
            throw soul::net::socket_error("Couldn't send through socket", WSAGetLastError());
    }

private:
    SOCKET socket_;
};

// Waits for the datagram of the client's read the way the receiver does: starts a read into the
// buffer unless one is in progress, then steps the loop until the read completes or the time is
// up. True when it completed; its byte count and Windows error are then the client's. A
// read that is still in progress keeps the buffer: it must outlive the read.
inline bool read_datagram(soul::asyncore& core, udp_client& client, std::vector<char>& buffer,
                          std::chrono::milliseconds limit) {
    if (client.request().idle()) client.start_read(buffer.data(), static_cast<int>(buffer.size()));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!client.request().idle()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        core.process(static_cast<unsigned long>(left.count()));
    }
    return true;
}

}  // namespace feed_test
