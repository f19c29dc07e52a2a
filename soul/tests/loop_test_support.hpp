// Helpers for the event loop tests: a logger that keeps every line by level, stepping a loop
// until something has happened, and connected loopback sockets on ports the system chooses.
// Used on the test's own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "soul/asyncore.hpp"
#include "soul/logger_base.hpp"

namespace loop_test {

// Accepts every level and keeps what each level was given.
class recording_logger : public soul::logger_base {
public:
    bool should_log(log_level) const override { return true; }
    std::ostream& stream(log_level level) override { return written[level]; }
    std::string text(int level) const {
        auto found = written.find(level);
        return found == written.end() ? std::string() : found->second.str();
    }
    // How often the text occurs in the lines of the level.
    int count(int level, std::string const& line) const {
        std::string all = text(level);
        int found = 0;
        for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++found;
        return found;
    }
    std::map<int, std::ostringstream> written;
};

// Steps the loop (100 ms waits) until done() holds; false when it did not within the time.
inline bool step_until(soul::asyncore& loop, std::function<bool()> const& done, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.process(100);
    }
    return true;
}

inline HANDLE as_handle(SOCKET s) { return reinterpret_cast<HANDLE>(s); }

inline sockaddr_in loopback_address(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

inline unsigned short port_of(SOCKET s) {
    sockaddr_in bound{};
    int length = sizeof bound;
    BOOST_REQUIRE_EQUAL(getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    return ntohs(bound.sin_port);
}

inline SOCKET make_socket(int type) {
    SOCKET s = WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    BOOST_REQUIRE(s != INVALID_SOCKET);
    return s;
}

// A socket bound to a loopback port, not connected.
inline SOCKET make_bound_socket(int type) {
    SOCKET s = make_socket(type);
    sockaddr_in local = loopback_address(0);
    BOOST_REQUIRE_EQUAL(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    return s;
}

// Two connected TCP sockets, closed by the destructor unless already closed (set to
// INVALID_SOCKET). Windows Sockets must be started (a loop does that).
struct tcp_pair {
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

    tcp_pair() {
        SOCKET listener = make_bound_socket(SOCK_STREAM);
        BOOST_REQUIRE_EQUAL(listen(listener, 4), 0);
        client = make_socket(SOCK_STREAM);
        sockaddr_in target = loopback_address(port_of(listener));
        BOOST_REQUIRE_EQUAL(connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        server = accept(listener, nullptr, nullptr);
        BOOST_REQUIRE(server != INVALID_SOCKET);
        closesocket(listener);
    }
    ~tcp_pair() {
        if (client != INVALID_SOCKET) closesocket(client);
        if (server != INVALID_SOCKET) closesocket(server);
    }
    tcp_pair(tcp_pair const&) = delete;
    tcp_pair& operator=(tcp_pair const&) = delete;
};

// Two UDP sockets on loopback ports, each connected to the other.
struct udp_pair {
    SOCKET first = INVALID_SOCKET;
    SOCKET second = INVALID_SOCKET;

    udp_pair() {
        first = make_bound_socket(SOCK_DGRAM);
        second = make_bound_socket(SOCK_DGRAM);
        sockaddr_in to_second = loopback_address(port_of(second));
        sockaddr_in to_first = loopback_address(port_of(first));
        BOOST_REQUIRE_EQUAL(connect(first, reinterpret_cast<sockaddr*>(&to_second), sizeof to_second), 0);
        BOOST_REQUIRE_EQUAL(connect(second, reinterpret_cast<sockaddr*>(&to_first), sizeof to_first), 0);
    }
    ~udp_pair() {
        closesocket(first);
        closesocket(second);
    }
    udp_pair(udp_pair const&) = delete;
    udp_pair& operator=(udp_pair const&) = delete;
};

}  // namespace loop_test
