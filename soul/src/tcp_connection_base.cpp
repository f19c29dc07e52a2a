/*
 * Common part of a TCP connection. Outgoing bytes are appended to a growable buffer whose unsent
 * part lies between write_start and write_end; write starts a transfer, and bytes_written advances
 * and compacts that range. Received bytes are counted into the attached protocol's receive buffer
 * and handed to it, with traffic logged at several levels. lose_connection queues
 * check_write_or_close, which closes once nothing is pending, while connection_lost closes the
 * socket, detaches the protocol and tells the connector's factory. The transfer hooks are empty
 * here, and tcp_win32_connection supplies the write one.
 */
#include "soul/tcp_connection_base.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "one_line.hpp"
#include "soul/asyncore.hpp"
#include "soul/connector_impl.hpp"
#include "soul/escape_for_log.hpp"
#include "soul/scoped_socket.hpp"
#include "soul/socket_error.hpp"

namespace soul {

namespace {

// Starting capacity of the write buffer; write doubles it, or grows it to the exact size needed
// when that is larger.
const unsigned initial_write_buffer_size = 8192;

}  // namespace

tcp_connection_base::tcp_connection_base(tcp_connection_parameters& parameters)
    : logged_connection(parameters.name, parameters.logger),
      socket(parameters.socket),
      core(parameters.core),
      connector(parameters.connector),
      protocol(parameters.protocol),
      write_buffer(initial_write_buffer_size),
      write_start(0),
      write_end(0),
      close_when_drained(false),
      write_limit_reached(false) {
    // Lets the connector find its live connection; release_connector clears the link again.
    if (connector) connector->current_connection = this;
}

tcp_connection_base::~tcp_connection_base() {
    // Detaches the protocol only while it still points at this connection, so a protocol already
    // attached elsewhere keeps that attachment.
    if (protocol && protocol->get_connection() == this) protocol->set_connection(nullptr);
    // A connection can end without a loss report (its next read refused while the loop shuts
    // down): the connector must not keep pointing at it.
    release_connector();
    net::close_socket(socket);
}

// Clears the connector's link and connecting flag only while they still refer to this connection,
// then drops the hold; a second call does nothing because connector is already empty.
void tcp_connection_base::release_connector() {
    if (!connector) return;
    if (connector->current_connection == this) {
        connector->current_connection = nullptr;
        connector->connecting = false;
    }
    connector.reset();
}

void tcp_connection_base::write(buffer_range const& data) {
    if (data.length == 0) {
        if (logs(95)) log(95) << "Empty data: NOOP\n";
        return;
    }
    // Once the limit is hit, every later write is dropped without logging until the queued loss
    // runs.
    if (write_limit_reached) return;
    if (logs(95)) {
        std::ostream& out = log(95);
        out << "Buffering for writing ";
        quote_for_log(out, data.data, data.length);
        out << "\n";
    }
    // Only unsent bytes count toward the limit: with write_start 100, write_end 300 and 50 new
    // bytes, 250 is checked against max_write_buffer_size.
    const std::size_t pending = write_end - write_start;
    if (pending + data.length > max_write_buffer_size) {
        // The peer does not take what is written: drop the connection rather than memory.
        write_limit_reached = true;
        if (logs(20))
            log(20) << "Write buffer limit of " << max_write_buffer_size << " bytes reached; closing the connection.\n";
        // shared_from_this in the bound call keeps the connection alive until the queued loss
        // runs.
        boost::shared_ptr<std::exception> reason = boost::make_shared<std::runtime_error>("Write buffer limit exceeded");
        // Lost on the next step, not inside the protocol's own write call.
        core->run_on_main_thread(boost::bind(&tcp_connection_base::connection_lost, shared_from_this(), reason),
                                 "tcp_connection::write_buffer_limit");
        return;
    }
    // Measured from write_end, because bytes before write_start still occupy the buffer until
    // bytes_written compacts it; with size 8192, write_end 8000 and 500 new bytes, needed is 8500
    // and the buffer grows to 16384.
    const std::size_t needed = static_cast<std::size_t>(write_end) + data.length;
    if (needed > write_buffer.size()) write_buffer.resize(std::max(2 * write_buffer.size(), needed));
    std::memcpy(write_buffer.data() + write_end, data.data, data.length);
    write_end += data.length;
    start_write_transfer_if_not_already_started();
}

void tcp_connection_base::use_buffering(bool flag) {
    const int value = flag ? 1 : 0;
    const int result =
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value), sizeof value);
    // A failed setsockopt is only logged; the connection carries on.
    if (result != 0 && logs(20)) log(20) << "setsockopt TCP_NODELAY ---> " << result << "\n";
}

asyncore& tcp_connection_base::get_asyncore() { return *core; }

// Closing waits for the buffer to drain: the queued check closes only when nothing is left to
// send, and otherwise starts a transfer instead.
void tcp_connection_base::lose_connection() {
    close_when_drained = true;
    core->run_on_main_thread(boost::bind(&tcp_connection_base::check_write_or_close, shared_from_this()),
                             "tcp_connection::lose_connection");
}

IPv4Address tcp_connection_base::get_host() {
    IPv4Address host;
    host.protocol_name = "TCP";
    sockaddr_in local{};
    int local_length = sizeof local;
    // The local port, or -1 when getsockname fails.
    host.port = ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_length) == 0
                    ? ntohs(local.sin_port)
                    : -1;
    sockaddr_in peer{};
    int peer_length = sizeof peer;
    // When getpeername fails, the host field carries the error text instead of an address.
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0)
        host.host = inet_ntoa(peer.sin_addr);
    else
        host.host = net::socket_error_message("getpeername", WSAGetLastError());
    return host;
}

void tcp_connection_base::stop_writing() {}

void tcp_connection_base::stop_reading() {}

void tcp_connection_base::start_write_transfer_if_not_already_started() {}

void tcp_connection_base::data_received(int n) {
    // Received bytes are ignored once the protocol is detached, as connection_lost does.
    if (!protocol || protocol->get_connection() == nullptr) return;
    // The n bytes were read into the protocol's receive_buffer at offset fill; advancing fill
    // makes them unread before the protocol is told.
    const unsigned start = protocol->fill;
    protocol->fill += static_cast<unsigned>(n);
    if (logs(60)) {
        std::ostream& out = log(60);
        out << "> ";
        quote_for_log(out, protocol->receive_buffer.data() + start, static_cast<unsigned>(n));
        out << "\n";
    }
    protocol->received_data_added_to_buffer();
}

void tcp_connection_base::bytes_written(int n) {
    const unsigned count = static_cast<unsigned>(n);
    if (logs(70)) {
        std::ostream& out = log(70);
        out << "< ";
        quote_for_log(out, write_buffer.data() + write_start, std::min(count, write_end - write_start));
        out << "\n";
    }
    if (logs(95)) log(95) << "Bytes written. Write buffer size before pop: " << (write_end - write_start) << "\n";
    // Clamped so that a count larger than the pending bytes cannot move write_start past
    // write_end.
    write_start = std::min(write_start + count, write_end);
    // Compacts once the sent prefix reaches half the buffer: with size 8192, write_start 4096 and
    // write_end 5000, the remaining 904 bytes move to the front and the range becomes 0 to 904.
    if (write_start >= write_buffer.size() / 2) {
        std::memmove(write_buffer.data(), write_buffer.data() + write_start, write_end - write_start);
        write_end -= write_start;
        write_start = 0;
    }
    if (logs(95)) log(95) << "Bytes left in write buffer: " << (write_end - write_start) << "\n";
}

void tcp_connection_base::input_stream_ended() {
    if (logs(60)) log(60) << "End of input data stream.\n";
    // The end of the peer's data is handled as a loss of the connection.
    connection_lost(boost::make_shared<std::runtime_error>("End of input data stream"));
}

void tcp_connection_base::connection_lost(boost::shared_ptr<std::exception> reason) {
    // Keeps this connection alive to the end, even when the reports drop the last holder.
    boost::shared_ptr<tcp_connection_base> self = shared_from_this();
    stop_writing();
    stop_reading();
    net::close_socket(socket);
    std::exception_ptr failure;
    // The protocol hears of the loss once: set_connection(nullptr) makes a later call skip this
    // block.
    if (protocol && protocol->get_connection() != nullptr) {
        if (logs(45)) log(45) << "Connection lost. " << one_line(reason ? reason->what() : "") << "\n";
        protocol->set_connection(nullptr);
        // A throw from the protocol is held so that the connector is still released and its
        // factory told; it is rethrown at the end.
        try {
            protocol->connection_lost();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (connector) {
        // Released before the factory hears of it, so the report is made once whatever the
        // factory does (connect again, or throw).
        boost::shared_ptr<connector_impl> opened_by = connector;
        release_connector();
        if (opened_by->factory) opened_by->factory->client_connection_lost(opened_by, reason);
    }
    if (failure) std::rethrow_exception(failure);
}

void tcp_connection_base::check_write_or_close() {
    // With bytes pending on an open socket, a transfer is started and nothing closes; on a closed
    // socket the close goes ahead even if bytes are left unsent.
    if (write_end > write_start && socket != INVALID_SOCKET) {
        start_write_transfer_if_not_already_started();
        return;
    }
    stop_writing();
    if (close_when_drained) {
        if (logs(95)) log(95) << "Socket is drained.  Closing it.\n";
        connection_lost(boost::make_shared<std::runtime_error>("Drained socket closed"));
    }
}

}  // namespace soul
