// soul::tcp_win32_connection: the TCP connection whose bytes move through overlapped reads
// and writes on the loop's completion port: always one read in flight, at most one write.
// Always held by boost::shared_ptr. Loop's thread only.
#pragma once

#include "soul/tcp_connection_base.hpp"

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

    bool write_in_progress;
};

}  // namespace soul
