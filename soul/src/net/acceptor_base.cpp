/*
 * Opens an IPv4 listening socket on every local address at the given port. It hands each accepted
 * socket to make_protocol_connection with the acceptor's core and factory. Construction binds,
 * listens, learns a port the system chose and picks a logger. Destruction logs and closes the
 * socket, and get_host reports the stored address and port.
 */
#include "soul/net/acceptor_base.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

#include "soul/loop/asyncore.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/net/set_local_logger_from_core_if_missing.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"

namespace soul {

acceptor_base::acceptor_base(boost::shared_ptr<asyncore> serving_core, int requested_port,
                             boost::shared_ptr<protocol_factory_interface> serving_factory)
    : core(std::move(serving_core)), port(requested_port), factory(std::move(serving_factory)) {
    sockaddr_in bound;
    std::memset(&bound, 0, sizeof bound);
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_ANY);
    bound.sin_port = htons(static_cast<unsigned short>(requested_port));
    net::bind_socket(bound, listening_socket.get());
    net::listen_socket(listening_socket);
    // Port 0 lets the system choose; the chosen port is read back, and if getsockname fails, port
    // stays 0.
    if (requested_port == 0) {
        sockaddr_in chosen{};
        int length = sizeof chosen;
        if (::getsockname(listening_socket.get(), reinterpret_cast<sockaddr*>(&chosen), &length) == 0)
            port = ntohs(chosen.sin_port);
    }
    // bound carries INADDR_ANY, so address is the any-address in dotted form.
    address = inet_ntoa(bound.sin_addr);
    set_local_logger_from_core_if_missing(factory, core);
    boost::shared_ptr<logger_base> factory_logger = factory->get_logger();
    // The logger is a sublogger named after the requested port, or the factory's own logger when
    // none is made.
    logger = factory_logger->create_sublogger(std::to_string(requested_port), soul::level::parent);
    if (!logger) logger = factory_logger;
    SOUL_LOG(logger, soul::level::connection) << "Server listening.\n";
}

acceptor_base::~acceptor_base() {
    SOUL_LOG(logger, soul::level::connection) << "Server port shutdown.\n";
    logger.reset();
    listening_socket.close();
}

void acceptor_base::start_listening() {
    net::listen_socket(listening_socket);
}

void acceptor_base::stop_listening() {
    listening_socket.close();
}

IPv4Address acceptor_base::get_host() {
    IPv4Address host;
    host.host = address;
    host.port = port;
    return host;
}

void acceptor_base::avoid_lingering_problems() {}

void acceptor_base::connection_received(boost::shared_ptr<net::socket> s, std::string name) {
    SOUL_LOG(logger, soul::level::connection) << "Accepted " << name << "\n";
    // The accepted socket goes to a new connection that has no connector.
    make_protocol_connection(factory, s->take(), core, boost::shared_ptr<connector_impl>(), std::move(name));
}

}  // namespace soul
