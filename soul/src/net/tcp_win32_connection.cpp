#include "soul/net/tcp_win32_connection.hpp"

#include <utility>

#include <boost/make_shared.hpp>

#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port_interface.hpp"
#include "soul/net/tcp_reader.hpp"
#include "soul/net/tcp_writer.hpp"
#include "soul/loop/transfer_request.hpp"

namespace soul {

tcp_win32_connection::tcp_win32_connection(tcp_connection_parameters& parameters)
    : tcp_connection_base(parameters),
      write_in_progress_(false),
      writer_(*this),
      write_request_(nullptr),
      bound_(false),
      writes_started_(0) {}

tcp_win32_connection::~tcp_win32_connection() {
    delete write_request_;
}

void tcp_win32_connection::start_write_transfer_if_not_already_started() {
    if (write_in_progress_) {
        SOUL_LOG(logger(), soul::level::trace) << "Write operation already in progress.\n";
        return;
    }
    // A write that finishes at once takes its bytes off the output: the next block goes now.
    while (!write_in_progress_ && socket() != INVALID_SOCKET) {
        const buffer_range pending = next_write();
        if (pending.length == 0) return;
        start_write(pending);
    }
}

void tcp_win32_connection::start_write(buffer_range const& pending) {
    // The bytes stay where they are until the write completes: later writes go to later blocks.
    // The writer is a part of this connection: the request holds the connection through it
    // while the write is in flight. Made from the connection's own reference, moved on.
    boost::shared_ptr<transfer_target> target(shared_from_this(), &writer_);
    transfer_request* request = write_request_;
    write_request_ = nullptr;
    if (request == nullptr) {
        request = bound_ ? new transfer_request(core(), reinterpret_cast<HANDLE>(socket()), std::move(target),
                                                transfer_request::already_bound)
                         : new transfer_request(core(), reinterpret_cast<HANDLE>(socket()), std::move(target));
        bound_ = true;
    } else {
        // Reused: as a new request, but without binding the socket again.
        request->reuse(std::move(target));
    }
    write_in_progress_ = true;
    ++writes_started_;
    core()->get_completion_port().async_write(request, pending.data, pending.length);
}

void tcp_win32_connection::keep_write_request(transfer_request* request) {
    if (write_request_ == nullptr)
        write_request_ = request;
    else
        delete request;
}

bool tcp_win32_connection::write_in_flight() const {
    return write_in_progress_;
}

void tcp_win32_connection::start_reading() {
    // Reads wait for readiness with a zero-byte read and then receive what is there at once
    // (tcp_reader): a receive must not wait.
    ULONG non_blocking = 1;
    ioctlsocket(socket(), FIONBIO, &non_blocking);
    boost::shared_ptr<tcp_reader> reader = boost::make_shared<tcp_reader>(shared_from_this());
    transfer_request* request = bound_ ? new transfer_request(core(), reinterpret_cast<HANDLE>(socket()), reader,
                                                              transfer_request::already_bound)
                                       : new transfer_request(core(), reinterpret_cast<HANDLE>(socket()), reader);
    bound_ = true;
    reader->start_read(request);
}

}  // namespace soul
