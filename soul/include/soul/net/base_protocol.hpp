// soul::base_protocol: the object that serves one connection: it owns the receive buffer the
// transport reads into and is told when the connection is made and when it is lost.
// Loop's thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "soul/net/body.hpp"

namespace soul {

class connection;

class base_protocol : public body {
public:
    // A receive buffer of 8192 zero bytes.
    base_protocol();
    // A receive buffer of 2 * half_size zero bytes.
    explicit base_protocol(unsigned half_size);
    ~base_protocol() override;

    // The port to use when none is given; null here.
    virtual const char* default_port();
    // Logs "Connection made" at level 40 through the connection's logger.
    virtual void connection_made();
    // The transport added bytes to the receive buffer (fill grew).
    virtual void received_data_added_to_buffer() = 0;
    // The connection has ended, whichever side ended it; called once.
    virtual void connection_lost();
    // Storage held for the input of the connection, counted against the bound of all
    // connections together: the receive buffer here.
    virtual std::size_t held_bytes() const;

    // The connection serving this protocol; null while none is attached. Not owned.
    connection* get_connection() const { return connection_; }
    void set_connection(connection* attached) { connection_ = attached; }

    // The receive buffer never grows past this many bytes: a peer that sends more than that
    // without the protocol consuming it loses its connection (the transport logs why).
    static const unsigned max_receive_buffer_size = 16u * 1024 * 1024;

    // Invariant: read_offset <= fill <= receive_buffer.size().
    std::vector<char> receive_buffer;
    unsigned read_offset;  // start of the bytes not yet consumed
    unsigned fill;         // end of the received bytes

private:
    connection* connection_;
};

}  // namespace soul
