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

// Lends the thread's room to a protocol as its receive buffer, and takes it back with what the
// protocol left unparsed copied out to storage of the protocol's own.
class lent_room {
public:
    lent_room(receive_room& room, tcp_connection_base& connection, base_protocol& protocol, std::vector<char>&& lent,
              unsigned carried)
        : room_(room), connection_(connection), protocol_(protocol) {
        protocol.lend_buffer(std::move(lent), carried);
        connection.set_receive_room_lent(true);
    }
    ~lent_room() { take_back(); }
    lent_room(lent_room const&) = delete;
    lent_room& operator=(lent_room const&) = delete;

    void take_back() {
        if (!connection_.receive_room_lent()) return;
        connection_.set_receive_room_lent(false);
        room_.give_back(protocol_.take_back_buffer());
    }

private:
    receive_room& room_;
    tcp_connection_base& connection_;
    base_protocol& protocol_;
};

}  // namespace

tcp_reader::tcp_reader(boost::shared_ptr<tcp_connection_base> reading)
    : connection_(std::move(reading)), read_position_(0), waiting_for_data_(false), resuming_(false) {}

void tcp_reader::start_read(transfer_request* request) {
    if (connection_->socket() == INVALID_SOCKET || !connection_->protocol()) {
        // Lost meanwhile: the socket value must not be read from again.
        delete request;
        return;
    }
    base_protocol& protocol = *connection_->protocol();
    if (protocol.has_input_for_next_turn()) {
        // The other connections' completions go first; new bytes wait for those already here.
        resuming_ = true;
        connection_->get_asyncore().get_completion_port().queue_next_turn(request);
        return;
    }
    if (protocol.unread_size() <= most_carried_into_room) {
        // Waits for data holding nothing but the unparsed bytes.
        const std::size_t before = protocol.buffer_capacity();
        protocol.keep_only_unread();
        if (protocol.buffer_capacity() != before) connection_->account_held_bytes();
        waiting_for_data_ = true;
        static char no_room;
        connection_->get_asyncore().get_completion_port().async_read(request, &no_room, 0);
        return;
    }
    if (!make_room_for_direct_read()) {
        delete request;
        return;
    }
    waiting_for_data_ = false;
    read_position_ = protocol.fill();
    connection_->get_asyncore().get_completion_port().async_read(request, protocol.fill_position(), read_size);
}

bool tcp_reader::make_room_for_direct_read() {
    base_protocol& protocol = *connection_->protocol();
    const std::size_t needed = static_cast<std::size_t>(protocol.fill()) + read_size;
    if (protocol.buffer_size() >= needed) return true;
    if (needed > base_protocol::max_receive_buffer_size) {
        // A peer sending what the protocol never consumes cannot take all memory.
        SOUL_LOG(connection_->logger(), soul::level::failure)
            << "Receive buffer limit of " << base_protocol::max_receive_buffer_size
            << " bytes reached; closing the connection.\n";
        connection_->connection_lost(boost::make_shared<std::runtime_error>("Receive buffer limit exceeded"));
        return false;
    }
    protocol.grow_buffer(
        std::min<std::size_t>(std::max(2 * protocol.buffer_size(), needed), base_protocol::max_receive_buffer_size));
    // The grown buffer counts against the shared bound before any byte arrives in it.
    connection_->account_held_bytes();
    return true;
}

void tcp_reader::transfer_completed(transfer_request* request, DWORD error, DWORD bytes) {
    if (resuming_) {
        resuming_ = false;
        resume(request);
        return;
    }
    if (error != 0) {
        delete request;
        connection_->connection_lost(boost::make_shared<osutil::win32::win32_error>("tcp read", error));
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
    base_protocol* protocol = connection_->protocol().get();
    if (protocol != nullptr && protocol->fill() != read_position_ &&
        protocol->fill() + bytes <= protocol->buffer_size()) {
        // The protocol moved its fill mark while the read was in flight: the bytes belong at
        // the new mark.
        protocol->move_to_fill(read_position_, bytes);
    }
    deliver(request, static_cast<int>(bytes));
    start_read(request);
}

void tcp_reader::receive_ready(transfer_request* request) {
    if (connection_->socket() == INVALID_SOCKET || !connection_->protocol()) {
        delete request;
        return;
    }
    receive_room* const room = receive_room::of_this_thread();
    if (room == nullptr || !room->available()) {
        receive_into_own_buffer(request);
        return;
    }
    // Held here: the protocol's callbacks may let the connection go of it.
    const boost::shared_ptr<base_protocol> protocol = connection_->protocol();
    const unsigned carried = protocol->unread_size();
    std::vector<char> lent = room->borrow(std::size_t{carried} + read_size);
    if (carried != 0) std::memcpy(lent.data(), protocol->unread_data(), carried);
    const int n = recv(connection_->socket(), lent.data() + carried, static_cast<int>(read_size), 0);
    if (n <= 0) {
        const int failure = n == 0 ? 0 : WSAGetLastError();
        room->give_back(std::move(lent));
        if (failure == WSAEWOULDBLOCK) {
            // Ready no more (another reader took the bytes): wait again.
            start_read(request);
            return;
        }
        receive_failed(request, failure);
        return;
    }
    {
        lent_room lending(*room, *connection_, *protocol, std::move(lent), carried);
        deliver(request, n);
        lending.take_back();
    }
    connection_->account_held_bytes();
    start_read(request);
}

void tcp_reader::receive_into_own_buffer(transfer_request* request) {
    if (!make_room_for_direct_read()) {
        delete request;
        return;
    }
    base_protocol& protocol = *connection_->protocol();
    const int n = recv(connection_->socket(), protocol.fill_position(), static_cast<int>(read_size), 0);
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

void tcp_reader::resume(transfer_request* request) {
    if (connection_->socket() == INVALID_SOCKET || !connection_->protocol()) {
        delete request;
        return;
    }
    deliver(request, 0);
    start_read(request);
}

void tcp_reader::deliver(transfer_request* request, int n) {
    try {
        if (n == 0)
            connection_->resume_input();
        else
            connection_->data_received(n);
    } catch (...) {
        // The protocol failed: its connection is lost (and reported) rather than left
        // without a read; the failure still goes on to the loop.
        delete request;
        connection_->connection_lost(reason_of_current_exception());
        throw;
    }
}

void tcp_reader::receive_failed(transfer_request* request, int error) {
    delete request;
    if (error == 0) {
        SOUL_LOG(connection_->logger(), soul::level::trace) << "tcp_reader: Input stream ended.\n";
        connection_->input_stream_ended();
        return;
    }
    connection_->connection_lost(boost::make_shared<osutil::win32::win32_error>("tcp read", error));
}

}  // namespace soul
