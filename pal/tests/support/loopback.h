// Test helpers: a Windows Sockets session and connected loopback sockets on ports the
// system chooses. Used from the test's own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"

namespace loopback {

// Keeps Windows Sockets started for the fixture's lifetime.
struct winsock_session {
    winsock_session() {
        WSADATA data;
        BOOST_REQUIRE_EQUAL(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    ~winsock_session() { WSACleanup(); }
};

// The helpers below need Windows Sockets started: by a winsock_session, or by a soul loop.

// 127.0.0.1 and the port.
inline sockaddr_in address(unsigned short port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result.sin_port = htons(port);
    return result;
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

// A socket bound to 127.0.0.1 and the port (by default one the system chooses), not connected.
inline SOCKET make_bound_socket(int type, unsigned short port = 0) {
    SOCKET s = make_socket(type);
    sockaddr_in local = address(port);
    BOOST_REQUIRE_EQUAL(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    return s;
}

// A TCP listener on 127.0.0.1 and a port the system chose.
inline SOCKET make_listener(unsigned short port = 0) {
    SOCKET listener = make_bound_socket(SOCK_STREAM, port);
    BOOST_REQUIRE_EQUAL(listen(listener, SOMAXCONN), 0);
    return listener;
}

// A blocking TCP client socket connected to the loopback port.
inline SOCKET connect_client(unsigned short port) {
    SOCKET s = make_socket(SOCK_STREAM);
    sockaddr_in target = address(port);
    BOOST_REQUIRE_EQUAL(connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    return s;
}

// Two connected TCP sockets; both ends are closed by the destructor unless already closed (set
// to INVALID_SOCKET).
struct tcp_pair {
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

    tcp_pair() {
        SOCKET listener = make_listener();
        client = connect_client(port_of(listener));
        server = accept(listener, nullptr, nullptr);
        BOOST_REQUIRE(server != INVALID_SOCKET);
        BOOST_REQUIRE_EQUAL(closesocket(listener), 0);
    }
    ~tcp_pair() {
        if (client != INVALID_SOCKET) closesocket(client);
        if (server != INVALID_SOCKET) closesocket(server);
    }
    tcp_pair(const tcp_pair&) = delete;
    tcp_pair& operator=(const tcp_pair&) = delete;
};

// Two UDP sockets on 127.0.0.1, each connected to the other.
struct udp_pair {
    SOCKET first = INVALID_SOCKET;
    SOCKET second = INVALID_SOCKET;

    udp_pair() {
        first = make_bound_socket(SOCK_DGRAM);
        second = make_bound_socket(SOCK_DGRAM);
        sockaddr_in to_second = address(port_of(second));
        sockaddr_in to_first = address(port_of(first));
        BOOST_REQUIRE_EQUAL(connect(first, reinterpret_cast<sockaddr*>(&to_second), sizeof to_second), 0);
        BOOST_REQUIRE_EQUAL(connect(second, reinterpret_cast<sockaddr*>(&to_first), sizeof to_first), 0);
    }
    ~udp_pair() {
        closesocket(first);
        closesocket(second);
    }
    udp_pair(const udp_pair&) = delete;
    udp_pair& operator=(const udp_pair&) = delete;
};

inline HANDLE as_handle(SOCKET s) {
    return reinterpret_cast<HANDLE>(s);
}

}  // namespace loopback
