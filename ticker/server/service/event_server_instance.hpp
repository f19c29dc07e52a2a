// event_server_instance: the service's event server: it streams the delivery log, one line per
// element the renderer has taken, to every TCP listener on service "6300". When it cannot listen
// it says so on the standard error stream and sends nothing. Held by boost::shared_ptr. Built on
// one thread before the loop runs; used on the loop's thread only.
#pragma once

#include <memory>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "service/event_server_base.hpp"
#include "soul/log/logger_base.hpp"

namespace soul {
class asyncore;
}

class event_server_core;

class event_server_instance : public event_server_base, public boost::enable_shared_from_this<event_server_instance> {
public:
    // Listens on the TCP service on all interfaces of the loop. When that fails, writes "Could
    // not start event server: " + the reason + "\n" to the standard error stream and goes on
    // without listening. The service is "6300"; another one (a decimal port, "0" for one the
    // system chooses, or a service name) serves tests and tools.
    event_server_instance(boost::shared_ptr<soul::asyncore> loop, boost::shared_ptr<soul::logger_base> logger,
                          std::string const& service = "6300");
    // Releases the logger, then closes the listeners and the listening socket.
    ~event_server_instance();

    event_server_instance(event_server_instance const&) = delete;
    event_server_instance& operator=(event_server_instance const&) = delete;

    // Does nothing when the server could not listen.
    void send_log_event(std::string const& text, std::string const& text_with_ttl) override;

    // How long lines may wait for a listener that takes none of them before it is disconnected,
    // for the listeners accepted from now on (tests use a short time). Does nothing when the
    // server could not listen.
    void set_stall_time_limit(unsigned long milliseconds);

    // The port listened on; 0 when the server could not listen.
    int listening_port() const;

private:
    std::unique_ptr<event_server_core> core_;  // null when it could not be built
    boost::shared_ptr<soul::logger_base> logger_;
};
