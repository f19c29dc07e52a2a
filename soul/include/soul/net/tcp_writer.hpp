// soul::tcp_writer: the target of a connection's writes: reports the bytes written (as the write
// is issued, when it finishes at once) and goes on writing or closing. A part of its tcp_win32_connection, made once
// with it; the request of a write in flight holds the connection alive through it. Loop's thread only.
#pragma once

#include "soul/loop/transfer_target.hpp"

namespace soul {

class tcp_win32_connection;

class tcp_writer : public transfer_target {
public:
    explicit tcp_writer(tcp_win32_connection& connection) : connection_(connection) {}

    // Gives the request back to the connection for its next write, then reports; for a write
    // that finished at once, only whether the connection may now close.
    void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) override;
    // Reports the bytes as written: the connection may start its next write at once.
    void transfer_finished_at_once(transfer_request* request, DWORD bytes) override;

private:
    tcp_win32_connection& connection_;
};

}  // namespace soul
