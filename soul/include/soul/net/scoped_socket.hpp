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

class scoped_socket : private boost::noncopyable {
public:
    explicit scoped_socket(SOCKET s = INVALID_SOCKET) : handle(s) {}
    // When valid: shutdown (SD_BOTH) and closesocket.
    virtual ~scoped_socket();

    SOCKET get() const { return handle; }
    // Hands the socket over; INVALID_SOCKET stays behind.
    SOCKET take();
    // Shuts down and closes the socket now, when valid.
    void close();

protected:
    SOCKET handle;
};

}  // namespace net
}  // namespace soul
