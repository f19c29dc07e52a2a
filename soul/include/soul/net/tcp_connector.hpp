// soul::tcp_connector: opens a TCP connection without blocking the loop (look-up and connect on
// the thread pool) and serves it with a protocol of its client factory; it can connect again
// after a failure or a loss. Connects after failures in a row wait longer each time (up to
// half a minute); one after a lost connection starts at once. Held by boost::shared_ptr.
// Loop's thread only.
#pragma once

#include <string>

#include <boost/any.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/net/connector_impl.hpp"

namespace soul {

class asyncore;

class tcp_connector : public connector_impl, public boost::enable_shared_from_this<tcp_connector> {
public:
    tcp_connector(const std::string& host, const std::string& port, boost::shared_ptr<asyncore> core,
                  boost::shared_ptr<client_factory_interface> factory);

    // Starts a connect (after the pause that failures in a row call for); false when
    // disconnected, or already connecting or connected.
    bool connect() override;

    // The pause before a connect after this many failed connects in a row.
    static unsigned long retry_delay(unsigned failures);

    // The client's verdict on the connection just lost: it ended too soon to count as made
    // (closed at once, say, without a message). The connect that made it counts as failed, after
    // the failures in a row before it, so one pause paces both kinds.
    void count_short_connection();

    // Pool thread: resolves and connects; the result holds a
    // boost::shared_ptr<net::scoped_socket> or a boost::shared_ptr<std::exception>.
    static boost::any connect_worker(std::string host, std::string port);
    // Loop thread: serves or reports the outcome of connect_worker.
    static void on_connect_done(boost::shared_ptr<asyncore> core, boost::shared_ptr<tcp_connector> connector,
                                boost::any result);

    // Connects that failed since the last one that succeeded (a short connection counts).
    unsigned failures_in_a_row() const { return failures_in_a_row_; }

private:
    boost::shared_ptr<asyncore> core_;
    std::string host_;
    std::string port_;  // a decimal port or a service name
    unsigned failures_in_a_row_;
    unsigned failures_before_connect_;  // failures_in_a_row_ before the last connect that succeeded
    void start_attempt();
    void delayed_attempt();
    void report_failure(boost::shared_ptr<std::exception> reason);
};

}  // namespace soul
