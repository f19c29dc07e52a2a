// soul::tcp_reader: the target of a connection's reads; keeps the connection alive while a read
// is in flight. A connection that keeps few unparsed bytes waits with a zero-byte read and then
// receives, 65536 bytes at a time, into its thread's room (receive_room), lent to the protocol
// as its receive buffer for the parse; only what stays unparsed is copied back to the
// connection. One that keeps more reads straight into the protocol's own buffer. A protocol that
// leaves received bytes for its next turn gets that turn at the end of the loop's next step,
// after the other connections' completions, and no read is issued until it has taken them all.
// Loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/tcp_connection_base.hpp"
#include "soul/loop/transfer_target.hpp"

namespace soul {

class transfer_request;

class tcp_reader : public transfer_target {
public:
    explicit tcp_reader(boost::shared_ptr<tcp_connection_base> connection);

    // Issues the next read with the request, or, while the protocol has bytes left for its next
    // turn, queues that turn on the port. When the room a direct read needs would pass the
    // receive buffer limit, the connection is lost instead and the request deleted; so is the
    // request of a connection whose socket is closed.
    void start_read(transfer_request* request);
    void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) override;

    static const unsigned read_size = 65536;
    // Unparsed bytes up to this many go with the connection into the thread's room at the next
    // read (so the room is at most twice the read); more make the reads go straight into the
    // protocol's own buffer, which then holds the message anyway.
    static const unsigned most_carried_into_room = 65536;

private:
    // Grows the protocol's own buffer to take a read after its fill mark; false, with the
    // connection lost, past the receive buffer limit.
    bool make_room_for_direct_read();
    // The zero-byte read completed: receives what is there and hands it to the protocol.
    void receive_ready(transfer_request* request);
    // Receives into the protocol's own buffer (the thread's room being borrowed already).
    void receive_into_own_buffer(transfer_request* request);
    // Hands n received bytes to the connection (none: the protocol's next turn with what it
    // left); deletes the request and passes the protocol's exception on (the connection lost)
    // when it throws.
    void deliver(transfer_request* request, int n);
    // The protocol's next turn came: it takes up its bytes, then reading goes on (a port that is
    // closing takes no further read or turn).
    void resume(transfer_request* request);
    // A receive failed with a Winsock error, or found the stream ended (0).
    void receive_failed(transfer_request* request, int error);

    boost::shared_ptr<tcp_connection_base> connection_;
    unsigned read_position_;  // the fill mark the direct read in flight was issued at
    bool waiting_for_data_;   // the read in flight is a zero-byte read
    bool resuming_;           // the request waits for the protocol's next turn, not for a read
};

}  // namespace soul
