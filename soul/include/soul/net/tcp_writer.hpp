// soul::tcp_writer: the target of a connection's writes: reports the bytes written and goes on
// writing or closing. A part of its tcp_win32_connection, made once with it; the request of a
// write in flight holds the connection alive through it. Loop's thread only.
#pragma once

#include "soul/loop/transfer_target.hpp"

namespace soul {

class tcp_win32_connection;

class tcp_writer : public transfer_target {
public:
    explicit tcp_writer(tcp_win32_connection& connection) : connection(connection) {}

    // Gives the request back to the connection for its next write, then reports.
    void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) override;

    tcp_win32_connection& connection;
};

}  // namespace soul
