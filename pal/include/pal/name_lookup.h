// Thread-safe Windows Sockets name look-ups: a host, a service and a protocol by name, and an
// address back to text. Any thread may call them; a result lives in the calling thread's own
// storage until that thread's next call of the same function, as on Windows.
// glibc declares the same names (its first three are not thread-safe), so these are in
// namespace pal: call them as pal::gethostbyname, or bring them in with a using-declaration.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include "pal/types.h"

namespace pal {

// IPv4 addresses of a host name or dotted address (h_addrtype AF_INET, h_length 4, every
// address once). Null with 11001 for an unknown host, 11002 for a temporary failure, 11003
// for a failed look-up, 11004 for a name without IPv4 addresses, 10014 for a null name,
// 10093 without start-up.
hostent* gethostbyname(const char* name);

// A service of the services database; s_port is in network byte order. A number is not a
// service name. Null with 11004 for an unknown service, 10014 for a null name, 10093 without
// start-up.
servent* getservbyname(const char* name, const char* protocol);

// A protocol of the protocols database ("ip", "icmp", "tcp" and "udp" are known also without
// one). Null with 11004 for an unknown protocol, 10014 for a null name, 10093 without start-up.
protoent* getprotobyname(const char* name);

// An address as host and service text; the flags are the system's (NI_NUMERICHOST,
// NI_NUMERICSERV, ...). 0, or the Windows Sockets error, which is also the last error:
// 10047 for an address family it cannot name, 10014 for text space too small, 11001 to
// 11004 for failed look-ups.
int getnameinfo(const sockaddr* address, socklen_t address_length, char* host, DWORD host_size, char* service,
                DWORD service_size, int flags);

}  // namespace pal
