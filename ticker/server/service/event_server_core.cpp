/*
 * Accepts log listeners on a TCP socket and fans each log event out to them, all on the loop
 * thread. A single accept request, driven by the loop, brings in one connection at a time.
 * find_place decides whether the connection may stay. A kept connection becomes a log_listener
 * that reads its greeting, and the next accept is issued whatever the outcome. When accepts fail,
 * they are retried through run_later after a growing pause. The alive_ token cuts off retries that
 * are still scheduled once the core is gone. Each listener reports back through the
 * log_listener_owner callbacks, and every fatal report ends in remove_listener.
 */
#include "service/event_server_core.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <ostream>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "service/log_listener.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/os/win32_error.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// The whole buffer is handed to every accept; the peer's address is later read back out of it by
// peer_address.
const int accept_buffer_size = 4096;
// Bounds of the accept back-off in retry_accept_later: the first failure in a row retries at once,
// then the pause starts at this value and doubles up to the cap below.
const unsigned long first_retry_milliseconds = 100;
const unsigned long longest_retry_milliseconds = 5000;

// A new TCP socket bound to all interfaces on the service and listening; closed again when
// binding or listening fails.
SOCKET open_listening_socket(std::string const& service) {
    soul::net::socket listening;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The service string is either a decimal port or a service name looked up for "tcp".
    soul::net::set_service_port(address, service.c_str(), "tcp");
    soul::net::bind_socket(address, listening.get());
    soul::net::listen_socket(listening);
    // take() hands the descriptor out so the guard does not close it. If bind or listen throws,
    // the guard closes the socket while the exception unwinds.
    return listening.take();
}

// Errors of a write that mean the listener has gone away.
bool is_closed_connection(DWORD error) {
    return error == WSAECONNABORTED || error == WSAECONNRESET || error == ERROR_NETNAME_DELETED ||
           error == ERROR_CONNECTION_ABORTED;
}

}  // namespace

// Members are initialised in declaration order, so listening_socket_ and accept_buffer_ exist
// before accept_request_ takes the socket's handle. If opening the socket throws, nothing further
// is built.
event_server_core::event_server_core(boost::shared_ptr<soul::asyncore> const& loop,
                                     boost::shared_ptr<soul::logger_base> const& logger, std::string const& service)
    : listening_socket_(open_listening_socket(service)),
      loop_(loop),
      accept_buffer_(accept_buffer_size, 0),
      accept_request_(*loop, reinterpret_cast<HANDLE>(listening_socket_.get()), nullptr, nullptr),
      logger_(logger),
      failed_accepts_in_a_row_(0),
      stall_time_limit_milliseconds_(stall_time_limit_milliseconds),
      alive_(boost::make_shared<bool>(true)) {
    // The first accept is issued last, once every member it touches is ready; if it throws, the
    // constructor throws.
    start_accept();
}

event_server_core::~event_server_core() {
    // Retries still scheduled find the core gone; completions of listeners find no server.
    alive_.reset();
    for (boost::shared_ptr<log_listener> const& listener : listeners_) listener->close();
    listeners_.clear();
    logger_.reset();
}

void event_server_core::start_accept() {
    // The context is the raw core pointer, so the core must outlive any accept still pending.
    accept_request_.set_callback(&event_server_core::listener_connected, this);
    accept_request_.accept(accept_buffer_.data(), static_cast<int>(accept_buffer_.size()));
}

void event_server_core::listener_connected(void* context) {
    static_cast<event_server_core*>(context)->accept_completed();
}

void event_server_core::accept_completed() {
    const DWORD error = accept_request_.error();
    // Cancelled: the server is going away, so no accept is issued again.
    if (error == ERROR_OPERATION_ABORTED) return;
    if (error != 0) {
        // A failed accept is no listener.
        ++failed_accepts_in_a_row_;
        SOUL_LOG(logger_, soul::level::failure)
            << "Accepting a listener failed: "
            << soul::one_line(soul::osutil::win32::win32_error_message("Accept", error)) << "\n";
        retry_accept_later();
        return;
    }
    // A success clears the count, so the next failure retries at once.
    failed_accepts_in_a_row_ = 0;
    const soul::net::address_name peer = server_socket_request_with_addrlog::peer_address(accept_buffer_.data());
    // A refused peer's socket was already closed by refuse_listener; only the next accept remains.
    if (!find_place(peer)) {
        keep_accepting();
        return;
    }
    boost::shared_ptr<soul::net::socket> accepted =
        boost::make_shared<soul::net::socket>(accept_request_.take_socket());
    boost::shared_ptr<log_listener> listener =
        boost::make_shared<log_listener>(accepted, loop_, this, peer, stall_time_limit_milliseconds_);
    // The listener joins the list before its greeting starts, so remove_listener can find it if
    // the start throws, and it already counts towards the bounds.
    listeners_.push_back(listener);
    try {
        listener->start_greeting(greeting_time_limit_milliseconds);
    } catch (std::exception const& failure) {
        SOUL_LOG(logger_, soul::level::failure)
            << "Could not read the greeting of the listener on FD #" << listener->number() << ": "
            << soul::one_line(failure.what()) << "\n\tDisconnecting listener.\n";
        remove_listener(*listener);
    }
    // Reached after a listener is kept or dropped alike, so exactly one accept follows each
    // completion.
    keep_accepting();
}

std::size_t event_server_core::listeners_from(std::string const& address) const {
    return static_cast<std::size_t>(
        std::count_if(listeners_.begin(), listeners_.end(),
                      [&](boost::shared_ptr<log_listener> const& listener) { return listener->address() == address; }));
}

bool event_server_core::find_place(soul::net::address_name const& peer) {
    // Example: host A has 32 listeners out of 50 in all, so address_full is true. Only a listener
    // from A that may have gone can make room, and dropping it also frees a place in the total.
    // With 128 in all and 5 from A, any listener that may have gone will do.
    const bool address_full = listeners_from(peer.host) >= max_listeners_per_address;
    if (!address_full && listeners_.size() < max_listeners) return true;
    // Whom letting go takes the peer in: at its address's bound only a listener of that address
    // (which frees a place in all too); at the bound of all alone, one of any address.
    const auto gone = std::find_if(listeners_.begin(), listeners_.end(), [&](boost::shared_ptr<log_listener> const& l) {
        return l->may_have_gone() && (!address_full || l->address() == peer.host);
    });
    if (gone == listeners_.end()) {
        if (address_full)
            refuse_listener(
                peer, address_refusals_,
                std::to_string(max_listeners_per_address) + " listeners from " + peer.host + " are connected already.");
        else
            refuse_listener(peer, refusals_, std::to_string(max_listeners) + " listeners are connected already.");
        return false;
    }
    log_listener& listener = **gone;
    SOUL_LOG(logger_, soul::level::warning) << "Listener on FD #" << listener.number() << " from " << listener.peer()
                                            << ", which ended its stream, makes room for a listener from "
                                            << peer.text() << ".\n\tDisconnecting listener.\n";
    remove_listener(listener);
    return true;
}

void event_server_core::refuse_listener(soul::net::address_name const& peer, soul::report_limiter& limiter,
                                        std::string const& reason) {
    // Shut down and closed as it goes.
    soul::net::socket refused(accept_request_.take_socket());
    const soul::report_limiter::verdict verdict = limiter.report();
    // An in_full verdict logs this refusal alone. Otherwise a non-zero held_back logs the count of
    // refusals suppressed since the last report, and nothing is logged when it is zero.
    if (verdict.in_full) {
        SOUL_LOG(logger_, soul::level::failure) << "Refused a listener from " << peer.text() << ": " << reason << "\n";
    } else if (verdict.held_back != 0) {
        SOUL_LOG(logger_, soul::level::failure) << "Refused " << verdict.held_back << " more listeners, the last from "
                                                << peer.text() << ": " << reason << "\n";
    }
}

void event_server_core::keep_accepting() {
    try {
        start_accept();
    } catch (std::exception const& failure) {
        ++failed_accepts_in_a_row_;
        SOUL_LOG(logger_, soul::level::failure)
            << "Could not accept listeners: " << soul::one_line(failure.what()) << "\n";
        retry_accept_later();
        return;
    }
    // An accept that failed at once as a lost connection leaves the request idle.
    if (accept_request_.idle()) {
        ++failed_accepts_in_a_row_;
        retry_accept_later();
    }
}

void event_server_core::retry_accept_later() {
    unsigned long delay = 0;
    // Example: failures 1, 2, 3 and 4 give pauses of 0, 100, 200 and 400 ms. At 8 failures the
    // pause doubles to 6400 and is capped at 5000.
    if (failed_accepts_in_a_row_ > 1) {
        delay = first_retry_milliseconds;
        for (unsigned i = 2; i < failed_accepts_in_a_row_ && delay < longest_retry_milliseconds; ++i) delay *= 2;
        delay = std::min(delay, longest_retry_milliseconds);
    }
    boost::weak_ptr<bool> still_alive = alive_;
    event_server_core* self = this;
    loop_->run_later(
        [still_alive, self] {
            // The idle check skips the retry when another path has already issued an accept, which
            // keeps a second one from being started on the same request.
            if (still_alive.lock() && self->accept_request_.idle()) self->keep_accepting();
        },
        "event_server::accept", delay);
}

// Example: the four characters a, CR, LF, b become the six characters a\r\nb, so each event stays
// on one line.
std::string event_server_core::single_line(std::string const& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

void event_server_core::send_log_event(std::string const& text, std::string const& text_with_ttl) {
    SOUL_LOG(logger_, soul::level::outgoing) << "  Sending delayed log '" << soul::peer_text(text_with_ttl) << "' to "
                                             << listeners_.size() << " listeners.\n";
    const std::string line_with_ttl = single_line(text_with_ttl) + "\n";
    const std::string line = single_line(text) + "\n";
    // Copied, so that dropping a listener does not disturb the walk.
    const std::list<boost::shared_ptr<log_listener>> receivers = listeners_;
    for (boost::shared_ptr<log_listener> const& listener : receivers) {
        // A false return means the listener cannot take this event, and it is disconnected.
        if (listener->queue_event(line, line_with_ttl)) continue;
        SOUL_LOG(logger_, soul::level::failure)
            << "Listener on FD #" << listener->number() << " does not take its log events ("
            << listener->pending_bytes() << " bytes waiting).\n\tDisconnecting listener.\n";
        remove_listener(*listener);
    }
}

void event_server_core::listener_greeted(log_listener& listener) {
    // The count includes listeners that are still greeting.
    SOUL_LOG(logger_, soul::level::lifecycle) << "Listener connected on FD# " << listener.number()
                                              << ", making it a total of " << listeners_.size() << " listeners. "
                                              << " TTL " << (listener.ttl_wanted() ? "ENABLED" : "DISABLED") << "\n";
}

void event_server_core::listener_failed(log_listener& listener, DWORD error) {
    if (is_closed_connection(error)) {
        SOUL_LOG(logger_, soul::level::lifecycle)
            << "Listener on FD #" << listener.number() << " closed it's connection.\n";
    } else {
        SOUL_LOG(logger_, soul::level::failure)
            << "Error while sending log events to listeners:\n\t"
            << soul::one_line(soul::net::socket_error_message("send", static_cast<int>(error)))
            << "\n\tDisconnecting listener.\n";
    }
    remove_listener(listener);
}

void event_server_core::listener_read_ended(log_listener& listener, DWORD error) {
    if (is_closed_connection(error)) {
        SOUL_LOG(logger_, soul::level::lifecycle)
            << "Listener on FD #" << listener.number() << " closed it's connection.\n";
    } else {
        SOUL_LOG(logger_, soul::level::failure)
            << "Error while reading from the listener on FD #" << listener.number() << ":\n\t"
            << soul::one_line(soul::net::socket_error_message("recv", static_cast<int>(error)))
            << "\n\tDisconnecting listener.\n";
    }
    remove_listener(listener);
}

void event_server_core::listener_stream_ended(log_listener& listener) {
    SOUL_LOG(logger_, soul::level::lifecycle)
        << "Listener on FD #" << listener.number() << " ended its stream; it still gets the log events.\n";
}

void event_server_core::listener_sent_too_much(log_listener& listener) {
    SOUL_LOG(logger_, soul::level::failure)
        << "Listener on FD #" << listener.number() << " sent more than the " << log_listener::max_ignored_bytes
        << " bytes a listener may send after its greeting.\n\tDisconnecting listener.\n";
    remove_listener(listener);
}

void event_server_core::listener_stalled(log_listener& listener) {
    SOUL_LOG(logger_, soul::level::failure)
        << "Listener on FD #" << listener.number() << " has taken none of its log events for "
        << listener.stall_time_limit_milliseconds() << " ms (" << listener.pending_bytes()
        << " bytes waiting).\n\tDisconnecting listener.\n";
    remove_listener(listener);
}

void event_server_core::remove_listener(log_listener& listener) {
    // Kept alive until it is closed, whatever the list held.
    boost::shared_ptr<log_listener> removed = listener.shared_from_this();
    listeners_.remove(removed);
    removed->close();
}

int event_server_core::port() const {
    sockaddr_in bound{};
    int length = sizeof bound;
    // A failing getsockname yields 0 rather than an exception.
    if (::getsockname(listening_socket_.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
    return ntohs(bound.sin_port);
}
