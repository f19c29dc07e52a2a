// soul::net::scoped_socket: the owner of one SOCKET; a socket nobody took out of it is shut
// down and closed with it. Used on one thread at a time; it may be handed to another thread.
#pragma once

#include <boost/noncopyable.hpp>

#include "pal/windows.h"

namespace soul {
namespace net {

// Shuts a valid socket down (SD_BOTH) and closes it; INVALID_SOCKET stays behind. What a
// scoped_socket does with its socket, for sockets held as a plain SOCKET.
void close_socket(SOCKET& s);
// Closes a valid socket with a reset instead of the orderly end: what it had not sent is dropped,
// and the peer's reads fail (10054) once it has read what came before. INVALID_SOCKET stays behind.
void reset_socket(SOCKET& s);

class scoped_socket : private boost::noncopyable {
public:
    explicit scoped_socket(SOCKET s = INVALID_SOCKET) : handle_(s) {}
    // When valid: shutdown (SD_BOTH) and closesocket.
    virtual ~scoped_socket();

    SOCKET get() const { return handle_; }
    // Hands the socket over; INVALID_SOCKET stays behind.
    SOCKET take();
    // Shuts down and closes the socket now, when valid.
    void close();

protected:
    SOCKET handle_;
};

}  // namespace net
}  // namespace soul
