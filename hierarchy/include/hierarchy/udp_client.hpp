// udp_client: a bound receiving UDP socket, whatever its name says (the library exports it
// under this name; it connects to nothing): bound to one port on every local IPv4 address, with
// one overlapped read request on a soul::asyncore loop. `read` waits for one datagram within a
// time limit; an owner that runs the loop itself starts each read with `start_read` and waits
// for `request` through the loop (the receiver does).
// Windows Sockets must be started (every loop starts them), so the loop is built first. Used on
// the thread that runs the loop: `read` and the destructor run loop steps on the calling thread.
#pragma once

#include <boost/noncopyable.hpp>
#include <boost/thread/xtime.hpp>

#include "pal/windows.h"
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
    // socket is closed then), whose text names the port ("bind failed on UDP port N: ...") and,
    // when another socket holds it, what to do. A refused receive buffer of 524288 bytes only writes
    // " setsockopt(SO_RCVBUF) failed" to the standard log stream.
    udp_client(soul::asyncore& core, int port);
    // The request first (a read in progress is cancelled and waited for through the loop), then
    // the socket.
    ~udp_client();

    // Waits for one datagram. Starts a read of at most `size` bytes into the buffer when no read
    // is in progress; a read that an earlier call left in progress keeps that call's buffer and
    // size. Then steps the loop until the read completes; returns -1 when a step finds nothing
    // to do within the time limit (wait_milliseconds), the read staying in progress for the
    // next call. Otherwise the transfer's byte count; a count of 0 also writes "Bad UDP packet
    // transfer in Brontel receiver.\n" to the standard log stream.
    int read(char* buffer, int size, const boost::xtime& wait);
    // read's time limit for a wait: its seconds (their low 32 bits) times 1000 plus its
    // nanoseconds divided by 1000, so the nanosecond field counts as microseconds ({0, 100000}
    // is 100 ms). A limit below 0 is 0; one of INFINITE or more is the longest finite one.
    static DWORD wait_milliseconds(const boost::xtime& wait);

    // Starts an overlapped read of one datagram into the buffer, which must outlive the read;
    // `request` must be idle. The loop completes it; its sender is then `sender`.
    void start_read(char* buffer, int size);
    // The one overlapped read: idle or in progress, and the byte count and Windows error
    // (ERROR_MORE_DATA for a datagram longer than the buffer, 0 for success) of the last one.
    const soul::llio_request& request() const { return request_; }
    // The address the datagram of the last completed read came from (family 0 before any).
    const sockaddr_in& sender() const { return sender_; }
    // The bound socket, for asking it its address.
    SOCKET socket_handle() const { return socket_.get(); }

private:
    soul::net::scoped_socket socket_;
    // The one overlapped read on the socket, with no callback; it goes before the socket.
    soul::llio_request request_;
    // Written when a read completes: the room for the sender's address and its length.
    sockaddr_in sender_;
    int sender_length_;
};
