// soul::tcp_writer: the target of a connection's write: reports the bytes written and goes on
// writing or closing. Made by tcp_win32_connection; loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/tcp_connection_base.hpp"
#include "soul/transfer_target.hpp"

namespace soul {

class tcp_writer : public transfer_target {
public:
    explicit tcp_writer(boost::shared_ptr<tcp_connection_base> connection) : connection(connection) {}

    void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) override;

    boost::shared_ptr<tcp_connection_base> connection;  // a tcp_win32_connection
};

}  // namespace soul
