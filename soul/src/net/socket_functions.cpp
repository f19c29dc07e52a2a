/*
 * Turns host, service and protocol names into the Winsock values an IPv4 TCP socket needs, and
 * creates, binds and listens on such sockets. make_address fills a sockaddr_in by resolving the
 * host and then the service, and each failed look-up throws socket_error with the Winsock error
 * code. Protocol look-up and socket creation throw io_failure instead.
 */
#include "soul/net/socket_functions.hpp"

#include <cstring>
#include <string>

#include "soul/net/io_failure.hpp"
#include "soul/net/socket.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/log/peer_text.hpp"

namespace soul {
namespace net {

namespace {

// The whole text as a decimal port of up to 65535; false for anything else.
bool decimal_port(const char* text, unsigned short& port) {
    if (text == nullptr || *text == '\0') return false;
    unsigned long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        // The value is checked after each digit, so a long string stops before it can overflow:
        // "70000" reaches 70000 at its fifth digit and is refused.
        if (value > 65535) return false;
    }
    port = static_cast<unsigned short>(value);
    return true;
}

[[noreturn]] void protocol_number_failed() {
    // Used both for a failed protocol look-up and for socket creation that reports Winsock
    // uninitialised, so the two cases give the same message.
    throw io_failure("Protocol unknown. Perhaps winsock isn't initialized");
}

}  // namespace

int protocol_number(const char* name) {
    protoent* entry = pal::getprotobyname(name);
    if (entry == nullptr) protocol_number_failed();
    return entry->p_proto;
}

SOCKET create_tcp_socket() {
    // Looked up once: the protocol table is a file, and a listener makes a socket per accept.
    // A failed look-up is tried again by the next call.
    static const int tcp = protocol_number("tcp");
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, tcp, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) {
        // Without Winsock the look-up would have failed first, had it been made now.
        if (WSAGetLastError() == WSANOTINITIALISED) protocol_number_failed();
        throw io_failure("Can't create TCP/IP socket");
    }
    return s;
}

void set_host_address(sockaddr_in& address, const char* host) {
    hostent* entry = pal::gethostbyname(host);
    // A name that resolves to no address fails just like an unknown one; otherwise only the first
    // address is copied in.
    if (entry == nullptr || entry->h_addr_list[0] == nullptr)
        throw socket_error("gethostbyname " + peer_text(host != nullptr ? host : "").str(), WSAGetLastError());
    std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
}

void set_service_port(sockaddr_in& address, const char* service, const char* protocol) {
    unsigned short port = 0;
    // A number such as "8080" is used as it stands, with no service look-up; a name such as "http"
    // goes to getservbyname.
    if (decimal_port(service, port)) {
        address.sin_port = htons(port);
        return;
    }
    servent* entry = pal::getservbyname(service, protocol);
    if (entry == nullptr)
        throw socket_error("getservbyname " + peer_text(service != nullptr ? service : "").str() + " " +
                               (protocol != nullptr ? protocol : ""),
                           WSAGetLastError());
    // s_port is already in network byte order, so unlike the decimal case it does not go through
    // htons.
    address.sin_port = static_cast<unsigned short>(entry->s_port);
}

sockaddr_in make_address(const char* host, const char* service, const char* protocol) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The host is resolved before the service, so when both are bad, the host's error is the one
    // thrown.
    set_host_address(address, host);
    set_service_port(address, service, protocol);
    return address;
}

void bind_socket(const sockaddr_in& address, SOCKET s) {
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address)) != 0)
        throw bind_failed();
}

void listen_socket(socket& s) {
    if (::listen(s.get(), SOMAXCONN) != 0) throw socket_error("Socket couldn't listen", WSAGetLastError());
}

}  // namespace net
}  // namespace soul
