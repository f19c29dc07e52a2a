// udp_client: a bound receiving UDP socket, whatever its name says (the library exports it
// under this name; it connects to nothing): bound to one port on every local IPv4 address, with
// one overlapped read request on a soul::asyncore loop. Its user starts each read with a buffer
// of its own and waits through the loop (the receiver does; so do the tests).
// Windows Sockets must be started (every loop starts them), so the loop is built first. Used on
// the thread that runs the loop: the destructor runs loop steps on the calling thread.
#pragma once

#include <boost/noncopyable.hpp>

#include "soul/loop/llio_request.hpp"
#include "soul/net/scoped_socket.hpp"

namespace soul {
class asyncore;
}

class udp_client : private boost::noncopyable {
public:
    // Binds a new UDP socket to the port on the any-address, without address reuse, and binds it
    // to the loop's completion port. Throws std::ios_base::failure "Protocol unknown. Perhaps
    // winsock isn't initialized" or "Can't create UDP socket", or soul::net::bind_failed (the
    // socket is closed then). A refused receive buffer of 524288 bytes only writes
    // " setsockopt(SO_RCVBUF) failed" to the standard log stream.
    udp_client(soul::asyncore& core, int port);
    // The request first (a read in progress is cancelled and waited for through the loop), then
    // the socket.
    ~udp_client();

    // Starts an overlapped read of one datagram into the buffer, which must outlive the read; no
    // read may be in progress. The loop completes it.
    void read(char* buffer, int size) { request_.read(buffer, size); }
    // No read in progress: none was started, or the loop has completed the last one.
    bool idle() const { return request_.idle(); }
    // The byte count and the Windows error (ERROR_MORE_DATA for a datagram longer than the
    // buffer, 0 for success) of the last completed read.
    DWORD bytes_read() const { return request_.bytes(); }
    DWORD read_error() const { return request_.error(); }
    // The bound socket, for asking it its address.
    SOCKET socket_handle() const { return socket_.get(); }

private:
    soul::net::scoped_socket socket_;
    // The one overlapped read on the socket, with no callback; it goes before the socket.
    soul::llio_request request_;
};
