// soul::tcp_reader: the target of a connection's reads: reads straight into the protocol's
// receive buffer, 65536 bytes at a time, and keeps the connection alive while a read is in
// flight. Loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/tcp_connection_base.hpp"
#include "soul/loop/transfer_target.hpp"

namespace soul {

class transfer_request;

class tcp_reader : public transfer_target {
public:
    explicit tcp_reader(boost::shared_ptr<tcp_connection_base> connection);

    // Makes room after the fill mark and issues the read with the request. When the room
    // would pass the receive buffer limit, the connection is lost instead and the request
    // deleted; so is the request of a connection whose socket is closed.
    void start_read(transfer_request* request);
    void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) override;

    static const unsigned read_size = 65536;

    boost::shared_ptr<tcp_connection_base> connection;

private:
    unsigned read_position;  // the fill mark the read in flight was issued at
};

}  // namespace soul
