#include "soul/net/tcp_reader.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port_interface.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

// The reason a connection is lost with when its protocol threw.
boost::shared_ptr<std::exception> reason_of_current_exception() {
    try {
        throw;
    } catch (std::exception const& failure) {
        return boost::make_shared<std::runtime_error>(failure.what());
    } catch (...) {
        return boost::make_shared<std::runtime_error>("unknown exception");
    }
}

}  // namespace

tcp_reader::tcp_reader(boost::shared_ptr<tcp_connection_base> reading)
    : connection(std::move(reading)), read_position(0) {}

void tcp_reader::start_read(transfer_request* request) {
    if (connection->socket == INVALID_SOCKET || !connection->protocol) {
        // Lost meanwhile: the socket value must not be read from again.
        delete request;
        return;
    }
    base_protocol& protocol = *connection->protocol;
    const std::size_t needed = static_cast<std::size_t>(protocol.fill) + read_size;
    if (protocol.receive_buffer.size() < needed) {
        if (needed > base_protocol::max_receive_buffer_size) {
            // A peer sending what the protocol never consumes cannot take all memory.
            delete request;
            SOUL_LOG(connection->logger, soul::level::failure)
                << "Receive buffer limit of " << base_protocol::max_receive_buffer_size
                << " bytes reached; closing the connection.\n";
            connection->connection_lost(boost::make_shared<std::runtime_error>("Receive buffer limit exceeded"));
            return;
        }
        protocol.receive_buffer.resize(std::min<std::size_t>(std::max(2 * protocol.receive_buffer.size(), needed),
                                                             base_protocol::max_receive_buffer_size));
        // The grown buffer counts against the shared bound before any byte arrives in it.
        connection->account_held_bytes();
    }
    read_position = protocol.fill;
    connection->core->get_completion_port().async_read(request, protocol.receive_buffer.data() + protocol.fill,
                                                       read_size);
}

void tcp_reader::transfer_completed(transfer_request* request, DWORD error, DWORD bytes) {
    if (error != 0) {
        delete request;
        connection->connection_lost(boost::make_shared<osutil::win32::win32_error>("tcp read", error));
        return;
    }
    if (bytes == 0) {
        delete request;
        SOUL_LOG(connection->logger, soul::level::trace) << "tcp_reader: Input stream ended.\n";
        connection->input_stream_ended();
        return;
    }
    base_protocol* protocol = connection->protocol.get();
    if (protocol != nullptr && protocol->fill != read_position &&
        protocol->fill + bytes <= protocol->receive_buffer.size()) {
        // The protocol moved its fill mark while the read was in flight: the bytes belong at
        // the new mark.
        std::memmove(protocol->receive_buffer.data() + protocol->fill, protocol->receive_buffer.data() + read_position,
                     bytes);
    }
    try {
        connection->data_received(static_cast<int>(bytes));
    } catch (...) {
        // The protocol failed: its connection is lost (and reported) rather than left
        // without a read; the failure still goes on to the loop.
        delete request;
        connection->connection_lost(reason_of_current_exception());
        throw;
    }
    start_read(request);
}

}  // namespace soul
