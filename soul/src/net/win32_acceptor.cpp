#include "soul/net/win32_acceptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "soul/os/one_line.hpp"
#include "soul/net/address_name.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port_interface.hpp"
#include "soul/net/scoped_socket.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

const unsigned initial_accept_buffer_size = 8192;
const unsigned long first_retry_milliseconds = 100;
const unsigned long longest_retry_milliseconds = 5000;
// Connections taken and closed in one go while descriptors lack; more wait for the next go.
const unsigned most_shed_at_once = 64;

// The failures of an accept, or of making its socket, that mean the process has no descriptor.
bool lacks_descriptors(DWORD error) {
    return error == WSAEMFILE || error == ERROR_TOO_MANY_OPEN_FILES;
}

// A descriptor of no use but to be given up when an accept needs one.
int take_spare_descriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

// An accept request waiting for a pause to end: deleted with the holder unless taken, so a
// pause that never ends (the loop stopped) still lets go of the acceptor.
struct win32_acceptor::pending_request {
    explicit pending_request(transfer_request* waiting) : request(waiting) {}
    ~pending_request() { delete request; }
    transfer_request* take() {
        transfer_request* taken = request;
        request = nullptr;
        return taken;
    }
    transfer_request* request;
};

win32_acceptor::win32_acceptor(boost::shared_ptr<asyncore> core, int port,
                               boost::shared_ptr<protocol_factory_interface> factory)
    : acceptor_base(std::move(core), port, std::move(factory)),
      accepted_socket_(INVALID_SOCKET),
      accept_buffer_(initial_accept_buffer_size),
      buffer_start_(0),
      buffer_end_(0),
      failures_in_a_row_(0),
      spare_descriptor_(take_spare_descriptor()) {
    // Connections are taken one by one without waiting only to be closed for lack of
    // descriptors; the accepts in flight do not depend on the mode.
    ULONG non_blocking = 1;
    ioctlsocket(listening_socket_.get(), FIONBIO, &non_blocking);
}

win32_acceptor::~win32_acceptor() {
    net::close_socket(accepted_socket_);
    if (spare_descriptor_ >= 0) ::close(spare_descriptor_);
}

void win32_acceptor::dispose() {
    listening_socket_.close();
}

unsigned long win32_acceptor::retry_delay(unsigned failures) {
    if (failures <= 1) return 0;
    unsigned long delay = first_retry_milliseconds;
    for (unsigned i = 2; i < failures && delay < longest_retry_milliseconds; ++i) delay *= 2;
    return std::min(delay, longest_retry_milliseconds);
}

void win32_acceptor::start_accept(transfer_request* request) {
    if (listening_socket_.get() == INVALID_SOCKET) {
        // Disposed: the cycle ends, and with the request the last hold on this acceptor.
        delete request;
        return;
    }
    const std::size_t needed = static_cast<std::size_t>(buffer_end_) + accept_room;
    if (accept_buffer_.size() < needed) accept_buffer_.resize(std::max(2 * accept_buffer_.size(), needed));
    SOCKET next;
    try {
        next = net::create_tcp_socket();
    } catch (std::exception const& failure) {
        if (lacks_descriptors(WSAGetLastError())) {
            shed_newcomers(request);
            return;
        }
        // Out of sockets for now (descriptors taken by clients, say): try again later rather
        // than leave the port without an accept for good.
        ++failures_in_a_row_;
        SOUL_LOG(logger_, soul::level::failure)
            << "Couldn't prepare the next accept: " << one_line(failure.what()) << "\n";
        retry_later(request);
        return;
    }
    net::close_socket(accepted_socket_);
    accepted_socket_ = next;
    // A failure recorded in the request belongs to the accept before.
    request->clear_error();
    core_->get_completion_port().async_accept(request, accepted_socket_, accept_buffer_.data() + buffer_end_,
                                              accept_room);
}

void win32_acceptor::retry_later(transfer_request* request) {
    retry_after(request, std::max(retry_delay(failures_in_a_row_), first_retry_milliseconds));
}

void win32_acceptor::retry_after(transfer_request* request, unsigned long delay) {
    boost::shared_ptr<pending_request> pending = boost::make_shared<pending_request>(request);
    // The request's target is this acceptor, so the pending request keeps it alive.
    core_->run_later(boost::bind(&win32_acceptor::retry_accept, this, pending), "win32_acceptor::retry_accept", delay);
}

void win32_acceptor::shed_newcomers(transfer_request* request) {
    // The spare descriptor makes room for each connection in turn: the clients waiting are told
    // at once that they are not served, instead of waiting in the kernel's queue, and the
    // listener goes on watching for descriptors to come back.
    if (spare_descriptor_ >= 0) ::close(spare_descriptor_);
    unsigned shed = 0;
    while (shed < most_shed_at_once) {
        const SOCKET newcomer = ::accept(listening_socket_.get(), nullptr, nullptr);
        if (newcomer == INVALID_SOCKET) break;
        ::closesocket(newcomer);
        ++shed;
        const report_limiter::verdict verdict = shed_reports_.report();
        if (verdict.in_full)
            SOUL_LOG(logger_, soul::level::failure)
                << "Out of descriptors: a new connection was closed at once, unserved.\n";
        else if (verdict.held_back != 0)
            SOUL_LOG(logger_, soul::level::failure) << "Out of descriptors: " << verdict.held_back
                                                    << " more new connections were closed at once, unserved.\n";
    }
    spare_descriptor_ = take_spare_descriptor();
    // Clients still waiting are closed on the next go at once; otherwise accepting is tried
    // again shortly, and serves again as soon as descriptors are free.
    retry_after(request, shed == most_shed_at_once ? 0 : first_retry_milliseconds);
}

void win32_acceptor::retry_accept(boost::shared_ptr<pending_request> pending) {
    start_accept(pending->take());
}

void win32_acceptor::transfer_completed(transfer_request* request, DWORD error, DWORD) {
    if (error == ERROR_OPERATION_ABORTED) {
        // The listening socket was closed (or the loop is shutting down): the cycle ends.
        delete request;
        return;
    }
    if (error != 0) {
        // A failed accept is no connection: its socket never got one.
        net::close_socket(accepted_socket_);
        if (lacks_descriptors(error)) {
            shed_newcomers(request);
            return;
        }
        ++failures_in_a_row_;
        SOUL_LOG(logger_, soul::level::failure)
            << "Accept failed: " << one_line(osutil::win32::win32_error_message("AcceptEx", error)) << "\n";
        if (retry_delay(failures_in_a_row_) == 0)
            start_accept(request);
        else
            retry_later(request);
        return;
    }
    failures_in_a_row_ = 0;
    boost::shared_ptr<net::socket> accepted = boost::make_shared<net::socket>(accepted_socket_);
    accepted_socket_ = INVALID_SOCKET;
    sockaddr* local = nullptr;
    sockaddr* remote = nullptr;
    int local_length = 0;
    int remote_length = 0;
    GetAcceptExSockaddrs(accept_buffer_.data() + buffer_end_, 0, address_room, address_room, &local, &local_length,
                         &remote, &remote_length);
    const std::string name = net::address_name(remote, remote_length).text();
    start_accept(request);
    connection_received(accepted, name);
}

}  // namespace soul
