#include "soul/net/tcp_reader.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "receive_room.hpp"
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

// Keeps only the protocol's unread bytes, in storage of just their size (none when there are
// none), at the start of its receive buffer.
void keep_only_unread(base_protocol& protocol) {
    const unsigned unread = protocol.fill - protocol.read_offset;
    if (protocol.receive_buffer.capacity() == unread && protocol.read_offset == 0) return;
    std::vector<char> kept(protocol.receive_buffer.begin() + protocol.read_offset,
                           protocol.receive_buffer.begin() + protocol.fill);
    protocol.receive_buffer.swap(kept);
    protocol.read_offset = 0;
    protocol.fill = unread;
}

// Lends the thread's room to a protocol as its receive buffer, and takes it back with what the
// protocol left unparsed copied out to storage of the protocol's own.
class lent_room {
public:
    lent_room(receive_room& room, tcp_connection_base& connection, base_protocol& protocol, std::vector<char>&& lent,
              unsigned carried)
        : room_(room), connection_(connection), protocol_(protocol) {
        std::vector<char>().swap(protocol.receive_buffer);
        protocol.receive_buffer.swap(lent);
        protocol.read_offset = 0;
        protocol.fill = carried;
        connection.receive_room_lent = true;
    }
    ~lent_room() { take_back(); }
    lent_room(lent_room const&) = delete;
    lent_room& operator=(lent_room const&) = delete;

    void take_back() {
        if (!connection_.receive_room_lent) return;
        connection_.receive_room_lent = false;
        std::vector<char> used;
        used.swap(protocol_.receive_buffer);
        const unsigned fill = std::min<std::size_t>(protocol_.fill, used.size());
        const unsigned offset = std::min(protocol_.read_offset, fill);
        if (offset < fill) protocol_.receive_buffer.assign(used.begin() + offset, used.begin() + fill);
        protocol_.read_offset = 0;
        protocol_.fill = fill - offset;
        room_.give_back(std::move(used));
    }

private:
    receive_room& room_;
    tcp_connection_base& connection_;
    base_protocol& protocol_;
};

}  // namespace

tcp_reader::tcp_reader(boost::shared_ptr<tcp_connection_base> reading)
    : connection(std::move(reading)), read_position(0), waiting_for_data_(false) {}

void tcp_reader::start_read(transfer_request* request) {
    if (connection->socket == INVALID_SOCKET || !connection->protocol) {
        // Lost meanwhile: the socket value must not be read from again.
        delete request;
        return;
    }
    base_protocol& protocol = *connection->protocol;
    if (protocol.fill - protocol.read_offset <= most_carried_into_room) {
        // Waits for data holding nothing but the unparsed bytes.
        const std::size_t before = protocol.receive_buffer.capacity();
        keep_only_unread(protocol);
        if (protocol.receive_buffer.capacity() != before) connection->account_held_bytes();
        waiting_for_data_ = true;
        static char no_room;
        connection->core->get_completion_port().async_read(request, &no_room, 0);
        return;
    }
    if (!make_room_for_direct_read()) {
        delete request;
        return;
    }
    waiting_for_data_ = false;
    read_position = protocol.fill;
    connection->core->get_completion_port().async_read(request, protocol.receive_buffer.data() + protocol.fill,
                                                       read_size);
}

bool tcp_reader::make_room_for_direct_read() {
    base_protocol& protocol = *connection->protocol;
    const std::size_t needed = static_cast<std::size_t>(protocol.fill) + read_size;
    if (protocol.receive_buffer.size() >= needed) return true;
    if (needed > base_protocol::max_receive_buffer_size) {
        // A peer sending what the protocol never consumes cannot take all memory.
        SOUL_LOG(connection->logger, soul::level::failure)
            << "Receive buffer limit of " << base_protocol::max_receive_buffer_size
            << " bytes reached; closing the connection.\n";
        connection->connection_lost(boost::make_shared<std::runtime_error>("Receive buffer limit exceeded"));
        return false;
    }
    protocol.receive_buffer.resize(std::min<std::size_t>(std::max(2 * protocol.receive_buffer.size(), needed),
                                                         base_protocol::max_receive_buffer_size));
    // The grown buffer counts against the shared bound before any byte arrives in it.
    connection->account_held_bytes();
    return true;
}

void tcp_reader::transfer_completed(transfer_request* request, DWORD error, DWORD bytes) {
    if (error != 0) {
        delete request;
        connection->connection_lost(boost::make_shared<osutil::win32::win32_error>("tcp read", error));
        return;
    }
    if (waiting_for_data_) {
        receive_ready(request);
        return;
    }
    if (bytes == 0) {
        receive_failed(request, 0);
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
    deliver(request, static_cast<int>(bytes));
    start_read(request);
}

void tcp_reader::receive_ready(transfer_request* request) {
    if (connection->socket == INVALID_SOCKET || !connection->protocol) {
        delete request;
        return;
    }
    receive_room& room = receive_room::of_this_thread();
    if (!room.available()) {
        receive_into_own_buffer(request);
        return;
    }
    // Held here: the protocol's callbacks may let the connection go of it.
    const boost::shared_ptr<base_protocol> protocol = connection->protocol;
    const unsigned carried = protocol->fill - protocol->read_offset;
    std::vector<char> lent = room.borrow(std::size_t{carried} + read_size);
    if (carried != 0) std::memcpy(lent.data(), protocol->receive_buffer.data() + protocol->read_offset, carried);
    const int n = recv(connection->socket, lent.data() + carried, static_cast<int>(read_size), 0);
    if (n <= 0) {
        const int failure = n == 0 ? 0 : WSAGetLastError();
        room.give_back(std::move(lent));
        if (failure == WSAEWOULDBLOCK) {
            // Ready no more (another reader took the bytes): wait again.
            start_read(request);
            return;
        }
        receive_failed(request, failure);
        return;
    }
    {
        lent_room lending(room, *connection, *protocol, std::move(lent), carried);
        deliver(request, n);
        lending.take_back();
    }
    connection->account_held_bytes();
    start_read(request);
}

void tcp_reader::receive_into_own_buffer(transfer_request* request) {
    if (!make_room_for_direct_read()) {
        delete request;
        return;
    }
    base_protocol& protocol = *connection->protocol;
    const int n =
        recv(connection->socket, protocol.receive_buffer.data() + protocol.fill, static_cast<int>(read_size), 0);
    if (n <= 0) {
        const int failure = n == 0 ? 0 : WSAGetLastError();
        if (failure == WSAEWOULDBLOCK) {
            start_read(request);
            return;
        }
        receive_failed(request, failure);
        return;
    }
    deliver(request, n);
    start_read(request);
}

void tcp_reader::deliver(transfer_request* request, int n) {
    try {
        connection->data_received(n);
    } catch (...) {
        // The protocol failed: its connection is lost (and reported) rather than left
        // without a read; the failure still goes on to the loop.
        delete request;
        connection->connection_lost(reason_of_current_exception());
        throw;
    }
}

void tcp_reader::receive_failed(transfer_request* request, int error) {
    delete request;
    if (error == 0) {
        SOUL_LOG(connection->logger, soul::level::trace) << "tcp_reader: Input stream ended.\n";
        connection->input_stream_ended();
        return;
    }
    connection->connection_lost(boost::make_shared<osutil::win32::win32_error>("tcp read", error));
}

}  // namespace soul
