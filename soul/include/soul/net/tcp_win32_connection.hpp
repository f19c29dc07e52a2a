// soul::tcp_win32_connection: the TCP connection whose bytes move through overlapped reads
// and writes on the loop's completion port: always one read in flight, at most one write.
// Always held by boost::shared_ptr. Loop's thread only.
#pragma once

#include <cstddef>

#include "soul/net/tcp_connection_base.hpp"
#include "soul/net/tcp_writer.hpp"

namespace soul {

class tcp_win32_connection : public tcp_connection_base {
public:
    explicit tcp_win32_connection(tcp_connection_parameters& parameters);
    ~tcp_win32_connection() override;

    // Overlapped writes of the output blocks' pending bytes, one block (at most max_write_size of
    // it) at a time, unless a write is in flight already; a write that finishes at once is
    // followed by the next.
    void start_write_transfer_if_not_already_started() override;
    bool write_in_flight() const override;
    // Issues the first read.
    void start_reading();
    // From the writer: the request of the write that completed, kept for the next write.
    void keep_write_request(transfer_request* request);
    // From the writer: the write in flight has ended (its bytes are with the system, or it
    // failed); the next may start.
    void write_ended() { write_in_progress_ = false; }
    // Overlapped writes started so far: each is one send when the peer takes its bytes.
    std::size_t writes_started() const { return writes_started_; }

private:
    // One overlapped write of the bytes (the first output block's pending ones).
    void start_write(buffer_range const& pending);

    bool write_in_progress_;
    tcp_writer writer_;
    // The write request between writes; null while a write is in flight, or before the first.
    transfer_request* write_request_;
    // True once a request bound the socket to the loop's port.
    bool bound_;
    std::size_t writes_started_;
};

}  // namespace soul
