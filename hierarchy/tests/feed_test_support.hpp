// Test helpers of the feed receiver library: a UDP sender on loopback, a datagram read as the
// receiver reads one, and a capture of the standard log stream that the receive thread may write
// to while the test reads it.
#pragma once

#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "hierarchy/udp_client.hpp"
#include "pal/windows.h"
#include "soul/asyncore.hpp"

namespace feed_test {

// Sends each text as one datagram to 127.0.0.1:port. Windows Sockets must be started (a loop
// does it).
class sender {
public:
    sender() : socket_(WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0)) {
        BOOST_REQUIRE(socket_ != INVALID_SOCKET);
    }
    ~sender() { closesocket(socket_); }
    sender(sender const&) = delete;
    sender& operator=(sender const&) = delete;

    void send(std::string const& text, unsigned short port) {
        sockaddr_in to;
        std::memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        const int sent = sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        BOOST_REQUIRE_EQUAL(sent, static_cast<int>(text.size()));
    }

private:
    SOCKET socket_;
};

// While it lives, std::clog writes into a text guarded by a mutex, so another thread may log
// while the test reads.
class clog_capture : public std::streambuf {
public:
    clog_capture() : saved_(std::clog.rdbuf(this)) {}
    ~clog_capture() override { std::clog.rdbuf(saved_); }

    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(data, static_cast<std::size_t>(count));
        return count;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::streambuf* saved_;
};

// Waits for the datagram of the client's read the way the receiver does: starts a read into the
// buffer unless one is in progress, then steps the loop until the read completes or the time is
// up. True when it completed; its byte count and Windows error are then in client.request. A
// read that is still in progress keeps the buffer: it must outlive the read.
inline bool read_datagram(soul::asyncore& core, udp_client& client, std::vector<char>& buffer,
                          std::chrono::milliseconds limit) {
    if (client.request.idle()) client.request.read(buffer.data(), static_cast<int>(buffer.size()));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!client.request.idle()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        core.process(static_cast<unsigned long>(left.count()));
    }
    return true;
}

}  // namespace feed_test
