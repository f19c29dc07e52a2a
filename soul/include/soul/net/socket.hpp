// soul::net::socket: a scoped socket that starts out as a new TCP socket. Used on one thread
// at a time.
#pragma once

#include "soul/net/scoped_socket.hpp"

namespace soul {
namespace net {

class socket : public scoped_socket {
public:
    // A new TCP socket (create_tcp_socket: io_failure "Can't create TCP/IP socket" on failure).
    socket();
    // Takes over an existing socket.
    explicit socket(SOCKET adopted) : scoped_socket(adopted) {}
};

}  // namespace net
}  // namespace soul
