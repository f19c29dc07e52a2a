// soul::tcp_connection_base: a TCP connection of the loop: owns the socket, serves its protocol,
// buffers output and closes itself gracefully once the output is written; on any loss it
// closes the socket, detaches the protocol and tells the opening connector's factory. Always
// held by boost::shared_ptr. Loop's thread only.
#pragma once

#include <exception>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/logged_connection.hpp"
#include "soul/tcp_connection_parameters.hpp"

namespace soul {

class tcp_connection_base : public logged_connection, public boost::enable_shared_from_this<tcp_connection_base> {
public:
    // Takes the socket, loop, connector and protocol of the record; a set connector gets this
    // connection as its current one.
    explicit tcp_connection_base(tcp_connection_parameters& parameters);
    // Detaches the protocol silently, releases the connector (which then has no current
    // connection) and closes a socket that is still open.
    ~tcp_connection_base() override;

    // Queues the bytes and starts a write unless one is in flight.
    void write(buffer_range const& data) override;
    void use_buffering(bool flag) override;
    asyncore& get_asyncore() override;
    // Closes on a later loop step, once every byte queued by then has been written.
    void lose_connection() override;
    // Protocol "TCP", the peer's dotted address and this side's port.
    IPv4Address get_host() override;

    virtual void stop_writing();
    virtual void stop_reading();
    // Starts a write of the pending bytes; nothing here (the transport does it).
    virtual void start_write_transfer_if_not_already_started();

    // From the transport: n bytes were read into the protocol's buffer.
    void data_received(int n);
    // From the transport: n pending bytes were written.
    void bytes_written(int n);
    // From the transport: the peer closed its side.
    void input_stream_ended();
    // Tears the connection down; the protocol and the factory hear of it once. reason may be
    // empty. An exception of the protocol's or factory's report passes on once all is done.
    void connection_lost(boost::shared_ptr<std::exception> reason);
    // Starts the next write, or closes when drained and asked to.
    void check_write_or_close();

    // Bytes pending beyond this make the connection lose itself (logged at level 20): a peer
    // that stops reading cannot make the output buffer grow without end.
    static const unsigned max_write_buffer_size = 64u * 1024 * 1024;

    SOCKET socket;  // INVALID_SOCKET once closed
    boost::shared_ptr<asyncore> core;
    boost::shared_ptr<connector_impl> connector;  // empty for accepted connections and after a loss report
    boost::shared_ptr<base_protocol> protocol;
    std::vector<char> write_buffer;
    unsigned write_start;  // first byte not yet written
    unsigned write_end;    // one past the last queued byte
    bool close_when_drained;

private:
    void release_connector();
    bool write_limit_reached;
};

}  // namespace soul
