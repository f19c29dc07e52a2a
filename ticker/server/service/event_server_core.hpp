// event_server_core: the listening part of the event server: it accepts log listeners on its
// TCP service, up to a bound in all and a lower one per address, learns from each greeting which
// form of the events the listener wants, writes every event to every listener, and lets a
// listener go as soon as it resets, when a write to it fails, once it reads nothing for a time,
// or, having ended its stream with no write since to show that it reads, when that takes in a
// newcomer at a bound. Owned by event_server_instance. Loop thread only.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "service/log_listener.hpp"
#include "service/server_socket_request_with_addrlog.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/log/report_limiter.hpp"
#include "soul/net/address_name.hpp"
#include "soul/net/socket.hpp"

namespace soul {
class asyncore;
}

class event_server_core : public log_listener_owner {
public:
    // How long a new listener may take to send its greeting before it gets the plain form.
    static const unsigned long greeting_time_limit_milliseconds = 3000;
    // Listeners connected at once (those still to greet included). A connection past it is
    // closed as it is accepted; the refusals are logged once a second at most.
    static constexpr std::size_t max_listeners = 128;
    // Listeners connected at once from one address, refused past it the same way: one host
    // cannot take every place.
    static constexpr std::size_t max_listeners_per_address = 32;
    // How long lines may wait for a listener whose write takes none of them: then it reads
    // nothing and is disconnected, and its place is free again.
    static const unsigned long stall_time_limit_milliseconds = 60000;

    // Binds a TCP socket to all interfaces on the service (a decimal port, else a service name
    // of "tcp"; bind_failed, socket_error), listens and starts the first accept.
    event_server_core(boost::shared_ptr<soul::asyncore> const& loop, boost::shared_ptr<soul::logger_base> const& logger,
                      std::string const& service);
    // Closes every listener, waits out the pending accept and closes the listening socket.
    ~event_server_core();

    event_server_core(event_server_core const&) = delete;
    event_server_core& operator=(event_server_core const&) = delete;

    // Points the accept request's callback at listener_connected and issues the accept.
    void start_accept();
    // The accept request's callback, for every completion.
    static void listener_connected(void* context);

    // Writes the event to every listener in the order they connected, each form as one line.
    void send_log_event(std::string const& text, std::string const& text_with_ttl);

    // The text as one line: each CR and LF in it is written as the two characters \r or \n,
    // so no text can end its line early or add lines of its own.
    static std::string single_line(std::string const& text);

    // From a listener: its greeting has decided its form.
    void listener_greeted(log_listener& listener) override;
    // From a listener: a write to it failed with the error; it is disconnected.
    void listener_failed(log_listener& listener, DWORD error) override;
    // From a listener: its read failed; it is disconnected.
    void listener_read_ended(log_listener& listener, DWORD error) override;
    // From a listener: it ended its stream; it stays.
    void listener_stream_ended(log_listener& listener) override;
    // From a listener: it sent more than a listener may after its greeting; it is disconnected.
    void listener_sent_too_much(log_listener& listener) override;

    // From a listener: its write has taken nothing for the stall time limit; it is disconnected.
    void listener_stalled(log_listener& listener) override;

    // The stall time limit of the listeners accepted from now on (tests use a short one).
    void set_stall_time_limit(unsigned long milliseconds) { stall_time_limit_milliseconds_ = milliseconds; }

    // The port the listening socket is bound to.
    int port() const;

private:
    void accept_completed();
    // start_accept, and when that fails or leaves no accept pending, a retry after a pause.
    void keep_accepting();
    void retry_accept_later();
    void remove_listener(log_listener& listener);
    // The listeners connected from the address (a numeric host).
    std::size_t listeners_from(std::string const& address) const;
    // Whether the peer may be taken. Below both bounds it may. At a bound, the first listener that
    // may have gone (log_listener::may_have_gone) is let go for it, when that takes it in: at its
    // address's bound one of that address, at the bound of all alone one of any. Otherwise it is
    // refused with the bound that refuses it, and nobody is let go.
    bool find_place(soul::net::address_name const& peer);
    // Closes the accepted connection from the peer, which would take the listeners past the
    // bound the reason names; the limiter of that bound decides what is logged.
    void refuse_listener(soul::net::address_name const& peer, soul::report_limiter& limiter, std::string const& reason);

    std::list<boost::shared_ptr<log_listener>> listeners_;  // in the order they connected
    soul::net::socket listening_socket_;
    boost::shared_ptr<soul::asyncore> loop_;
    std::vector<char> accept_buffer_;
    server_socket_request_with_addrlog accept_request_;
    boost::shared_ptr<soul::logger_base> logger_;
    unsigned failed_accepts_in_a_row_;
    soul::report_limiter refusals_;          // of listeners past the bound in all
    soul::report_limiter address_refusals_;  // of listeners past the bound of their address
    unsigned long stall_time_limit_milliseconds_;
    boost::shared_ptr<bool> alive_;  // scheduled retries hold it weakly: they run only while the core exists
};
