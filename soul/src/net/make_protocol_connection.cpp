/*
 * Sets up a connection for a socket in two steps. open_protocol_connection builds the protocol and
 * the TCP connection, links them and enters the connection's storage into the shared budget.
 * announce_connection_made then calls the protocol's connection_made. Before create_tcp_connection
 * succeeds, any failure closes the socket; afterwards, a failing announcement loses the connection
 * before rethrowing. make_protocol_connection runs both steps in that order.
 */
#include "soul/net/make_protocol_connection.hpp"

#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "open_protocol_connection.hpp"
#include "soul/net/create_tcp_connection.hpp"
#include "soul/net/scoped_socket.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/net/tcp_connection_parameters.hpp"

namespace soul {

opened_connection open_protocol_connection(boost::shared_ptr<protocol_factory_interface> factory, SOCKET socket,
                                           boost::shared_ptr<asyncore> core,
                                           boost::shared_ptr<connector_impl> connector, std::string name) {
    // Closes the socket when no connection takes it over.
    net::scoped_socket owned(socket);
    opened_connection opened;
    opened.protocol = factory->build_protocol();
    if (!opened.protocol) throw std::runtime_error("make_protocol_connection: the factory built no protocol");
    tcp_connection_parameters parameters;
    parameters.socket = socket;
    parameters.core = core;
    parameters.connector = connector;
    parameters.protocol = opened.protocol;
    parameters.name = name;
    parameters.logger = factory->get_logger();
    // From here the catch below closes the socket itself, so the guard must no longer hold it.
    owned.take();
    try {
        opened.made = create_tcp_connection(parameters);
    } catch (...) {
        // The connection never came to be: its socket must not stay open.
        net::close_socket(socket);
        throw;
    }
    // The protocol gets a plain pointer; the returned shared pointer keeps the connection alive.
    opened.protocol->set_connection(opened.made.get());
    // The protocol's storage counts against the shared bound from now on.
    if (tcp_connection_base* tcp = dynamic_cast<tcp_connection_base*>(opened.made.get())) tcp->account_held_bytes();
    return opened;
}

void announce_connection_made(opened_connection const& opened) {
    try {
        opened.protocol->connection_made();
    } catch (std::exception const& failure) {
        // Only a TCP connection can be told of the loss; for any other kind the exception just
        // goes on.
        boost::shared_ptr<tcp_connection_base> tcp = boost::dynamic_pointer_cast<tcp_connection_base>(opened.made);
        if (tcp) tcp->connection_lost(boost::make_shared<std::runtime_error>(failure.what()));
        throw;
    }
}

void make_protocol_connection(boost::shared_ptr<protocol_factory_interface> factory, SOCKET socket,
                              boost::shared_ptr<asyncore> core, boost::shared_ptr<connector_impl> connector,
                              std::string name) {
    announce_connection_made(open_protocol_connection(factory, socket, core, connector, std::move(name)));
}

}  // namespace soul
