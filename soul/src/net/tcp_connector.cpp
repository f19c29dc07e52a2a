/*
 * Connects to a TCP host and port for a client factory and waits longer before each retry after a
 * failure. connect starts an attempt either at once or after retry_delay. Name look-up and the
 * connect call run in the core's thread pool through connect_worker, and its result, a socket or
 * an exception, comes back to on_connect_done. That either reports a failure to the factory,
 * raising the failure count, or hands the socket to open_protocol_connection and clears the count.
 * A disconnect seen before a delayed attempt or after a result ends the connecting state with no
 * report.
 */
#include "soul/net/tcp_connector.hpp"

#include <netinet/in.h>

#include <cstring>
#include <iostream>
#include <ostream>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "open_protocol_connection.hpp"
#include "pal/windows.h"
#include "loop/readable_type_name.hpp"
#include "soul/net/address_name.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/one_line.hpp"
#include "soul/net/set_local_logger_from_core_if_missing.hpp"
#include "soul/net/socket.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/log/peer_text.hpp"

namespace soul {

namespace {

const unsigned long first_retry_milliseconds = 250;
const unsigned long longest_retry_milliseconds = 30000;

}  // namespace

tcp_connector::tcp_connector(const std::string& connect_host, const std::string& connect_port,
                             boost::shared_ptr<asyncore> connect_core,
                             boost::shared_ptr<client_factory_interface> client_factory)
    : connector_impl(std::move(client_factory)),
      core_(std::move(connect_core)),
      host_(connect_host),
      port_(connect_port),
      failures_in_a_row_(0),
      failures_before_connect_(0) {}

// With no failures there is no wait; otherwise the first delay doubles for each further failure
// and is capped: 1 failure gives 250 ms, 3 give 1000 ms, and 8 reach 32000 ms in the loop, so
// 30000 ms is returned.
unsigned long tcp_connector::retry_delay(unsigned failures) {
    if (failures == 0) return 0;
    unsigned long delay = first_retry_milliseconds;
    for (unsigned i = 1; i < failures && delay < longest_retry_milliseconds; ++i) delay *= 2;
    return std::min(delay, longest_retry_milliseconds);
}

void tcp_connector::count_short_connection() {
    // Picks the backoff up from where it stood before the last successful connect, so the next
    // connect waits as though that connect had been one more failure.
    failures_in_a_row_ = failures_before_connect_ + 1;
}

bool tcp_connector::connect() {
    // When start_connecting refuses, nothing is scheduled and the caller gets false.
    if (!start_connecting()) return false;
    // This runs before the factory's logger is read below, so a factory that keeps a logger but
    // had none logs through the core's.
    set_local_logger_from_core_if_missing(factory(), core_);
    const unsigned long delay = retry_delay(failures_in_a_row_);
    if (delay == 0) {
        start_attempt();
        return true;
    }
    // The peer refused or could not be reached: the next attempt waits, so a factory that
    // reconnects from its failure report does not spin.
    boost::shared_ptr<logger_base> logger = factory()->get_logger();
    SOUL_LOG(logger, soul::level::connection)
        << "Connecting to " << peer_text(host_) << ":" << peer_text(port_) << " again in " << delay << " ms\n";
    core_->run_later(boost::bind(&tcp_connector::delayed_attempt, shared_from_this()), "tcp connect retry", delay);
    return true;
}

void tcp_connector::delayed_attempt() {
    // A disconnect during the wait ends the connecting state with no attempt and no report to the
    // factory.
    if (disconnected()) {
        stop_connecting();
        return;
    }
    start_attempt();
}

void tcp_connector::start_attempt() {
    boost::shared_ptr<logger_base> logger = factory()->get_logger();
    SOUL_LOG(logger, soul::level::connection)
        << "Starting async connect connect to " << peer_text(host_) << ":" << peer_text(port_) << "\n";
    // host_ and port_ are bound by value, so the pool thread works on its own copies; the
    // completion holds the core and the connector.
    core_->run_in_thread_pool(
        boost::bind(&tcp_connector::connect_worker, host_, port_),
        boost::bind(&tcp_connector::on_connect_done, core_, shared_from_this(), boost::placeholders::_1),
        "tcp connect");
}

boost::any tcp_connector::connect_worker(std::string host, std::string port) {
    const std::string failure_text = "connect tcp to " + peer_text(host).str() + ":" + peer_text(port).str();
    try {
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        net::set_host_address(address, host.c_str());
        net::set_service_port(address, port.c_str(), "tcp");
        boost::shared_ptr<net::socket> connected = boost::make_shared<net::socket>();
        if (::connect(connected->get(), reinterpret_cast<const sockaddr*>(&address), 16) != 0)
            return boost::shared_ptr<std::exception>(
                boost::make_shared<net::socket_error>(failure_text, WSAGetLastError()));
        // on_connect_done tells the two result types apart with any_cast.
        return boost::shared_ptr<net::scoped_socket>(connected);
    } catch (net::socket_error const& failure) {
        // A socket_error is copied whole and keeps its error code; any other exception keeps only
        // its text.
        return boost::shared_ptr<std::exception>(boost::make_shared<net::socket_error>(failure));
    } catch (std::exception const& failure) {
        // Socket creation and the like: reported as a failed connect, so the connector does
        // not stay connecting for good.
        return boost::shared_ptr<std::exception>(boost::make_shared<std::runtime_error>(failure.what()));
    }
}

void tcp_connector::report_failure(boost::shared_ptr<std::exception> reason) {
    stop_connecting();
    // Counting here makes the next connect wait longer; stop_connecting comes first, so the
    // factory can call connect again from its failure report.
    ++failures_in_a_row_;
    if (factory()) factory()->client_connection_failed(shared_from_this(), reason);
}

void tcp_connector::on_connect_done(boost::shared_ptr<asyncore> core, boost::shared_ptr<tcp_connector> connector,
                                    boost::any result) {
    if (connector->disconnected()) {
        // Nothing is reported; a connected socket closes with its holder.
        connector->stop_connecting();
        return;
    }
    if (boost::shared_ptr<std::exception>* failure = boost::any_cast<boost::shared_ptr<std::exception>>(&result)) {
        connector->report_failure(*failure);
        return;
    }
    boost::shared_ptr<net::scoped_socket>* connected = boost::any_cast<boost::shared_ptr<net::scoped_socket>>(&result);
    // Any other stored type, or a null socket, is reported as a failed connect.
    if (connected == nullptr || !*connected) {
        std::cout << "Bad connect return type: " << readable_type_name(result.type().name()) << std::endl;
        connector->report_failure(boost::make_shared<std::runtime_error>("Bad connect return type"));
        return;
    }
    sockaddr_in peer{};
    int peer_length = sizeof peer;
    std::string name;
    if (::getpeername((*connected)->get(), reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0)
        name = net::address_name(reinterpret_cast<sockaddr*>(&peer), peer_length).text();
    else
        name = one_line(net::socket_error_message("getpeername", WSAGetLastError()));
    // The count from before this success is kept for count_short_connection; clearing
    // failures_in_a_row_ makes the next connect immediate.
    connector->failures_before_connect_ = connector->failures_in_a_row_;
    connector->failures_in_a_row_ = 0;
    opened_connection opened;
    try {
        // The counters were reset above, so a failure here takes failures_in_a_row_ from 0 to 1,
        // and the next connect waits 250 ms.
        opened = open_protocol_connection(connector->factory(), (*connected)->take(), core, connector, name);
    } catch (std::exception const& failure) {
        // No connection came to be (the factory built no protocol): the factory hears of it
        // as of a failed connect.
        connector->report_failure(boost::make_shared<std::runtime_error>(failure.what()));
        return;
    }
    // The connection exists: when connection_made throws, the factory hears of its loss (and
    // may connect again from that report) and the exception goes on; it is no failed connect.
    announce_connection_made(opened);
}

}  // namespace soul
