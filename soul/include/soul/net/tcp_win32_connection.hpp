// soul::tcp_win32_connection: the TCP connection whose bytes move through overlapped reads
// and writes on the loop's completion port: always one read in flight, at most one write.
// Always held by boost::shared_ptr. Loop's thread only.
#pragma once

#include "soul/net/tcp_connection_base.hpp"
#include "soul/net/tcp_writer.hpp"

namespace soul {

class tcp_win32_connection : public tcp_connection_base {
public:
    explicit tcp_win32_connection(tcp_connection_parameters& parameters);
    ~tcp_win32_connection() override;

    // One overlapped write of the first output block's pending bytes, unless a write is in
    // flight already.
    void start_write_transfer_if_not_already_started() override;
    bool write_in_flight() const override;
    // Issues the first read.
    void start_reading();
    // From the writer: the request of the write that completed, kept for the next write.
    void keep_write_request(transfer_request* request);

    bool write_in_progress;

private:
    tcp_writer writer_;
    // The write request between writes; null while a write is in flight, or before the first.
    transfer_request* write_request_;
    // True once a request bound the socket to the loop's port.
    bool bound_;
};

}  // namespace soul
