// The blocking socket functions: protocol numbers, TCP sockets, IPv4 addresses from host and
// service names, binding and listening. Each throws on failure. Any thread (the name look-ups
// are thread-safe); Windows Sockets must be started.
#pragma once

#include <netinet/in.h>

#include "pal/windows.h"

namespace soul {
namespace net {

class socket;

// The protocols database's number for the name; io_failure "Protocol unknown. Perhaps winsock
// isn't initialized" when there is none.
int protocol_number(const char* name);
// A new TCP socket; io_failure "Can't create TCP/IP socket" when that fails.
SOCKET create_tcp_socket();
// The host's first IPv4 address into the address; socket_error "gethostbyname " + host.
void set_host_address(sockaddr_in& address, const char* host);
// A decimal port of up to 65535 as it is, else the services database's port for the name and
// protocol; socket_error "getservbyname " + service + " " + protocol.
void set_service_port(sockaddr_in& address, const char* service, const char* protocol);
// A zeroed AF_INET address with the host's address and the service's port.
sockaddr_in make_address(const char* host, const char* service, const char* protocol);
// bind_failed when the bind fails.
void bind_socket(const sockaddr_in& address, SOCKET s);
// Listens with the backlog SOMAXCONN; socket_error "Socket couldn't listen".
void listen_socket(socket& s);

}  // namespace net
}  // namespace soul
