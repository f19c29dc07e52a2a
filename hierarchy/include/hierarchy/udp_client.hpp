// udp_client: a UDP socket bound to one port on every local IPv4 address, with one overlapped
// read request on a soul::asyncore loop. read() waits for one datagram with a time limit; the
// receiver drives `request` itself. Windows Sockets must be started (every loop starts them),
// so the loop is built first. Used on the thread that runs the loop: read() and the destructor
// run loop steps on the calling thread.
#pragma once

#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/thread/xtime.hpp>

#include "soul/llio_request.hpp"
#include "soul/scoped_socket.hpp"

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

    // Waits for one datagram and copies it into the buffer (at most size bytes); returns its byte
    // count, or -1 when the time limit passed first. The limit is wait.sec * 1000 + wait.nsec /
    // 1000 milliseconds: the nanosecond field counts as microseconds, so {0, 100000} waits
    // 100 ms; callers rely on that unit. It applies to each loop step that finds nothing to do.
    // A read that outlives its time limit stays pending, into a buffer of this client's own
    // sized as that call asked; the next read() returns the datagram it receives. A count of 0
    // or less writes "Bad UDP packet transfer in Brontel receiver." to the standard log stream.
    int read(char* buffer, int size, const boost::xtime& wait);

    soul::net::scoped_socket socket;

private:
    std::vector<char> pending_;  // the buffer of read()'s pending read; outlives the request

public:
    // The one overlapped read on the socket, with no callback. The receiver starts its reads on
    // it with its own buffer and waits through the loop; read() uses it with pending_.
    soul::llio_request request;
};
