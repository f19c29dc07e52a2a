/*
 * Turns a socket into a running connection. The factory builds a protocol, and
 * create_tcp_connection builds the connection from the socket, core, connector, name and the
 * factory's logger. The protocol is then linked to the connection and told it is made. A failure
 * before the connection exists closes the socket. A failure in connection_made reports the
 * connection lost before it is rethrown.
 */
#include "soul/make_protocol_connection.hpp"

#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "soul/create_tcp_connection.hpp"
#include "soul/scoped_socket.hpp"
#include "soul/tcp_connection_base.hpp"
#include "soul/tcp_connection_parameters.hpp"

namespace soul {

void make_protocol_connection(boost::shared_ptr<protocol_factory_interface> factory, SOCKET socket,
                              boost::shared_ptr<asyncore> core, boost::shared_ptr<connector_impl> connector,
                              std::string name) {
    // Closes the socket when no connection takes it over.
    net::scoped_socket owned(socket);
    boost::shared_ptr<base_protocol> protocol = factory->build_protocol();
    if (!protocol) throw std::runtime_error("make_protocol_connection: the factory built no protocol");
    tcp_connection_parameters parameters;
    parameters.socket = socket;
    parameters.core = core;
    parameters.connector = connector;
    parameters.protocol = protocol;
    parameters.name = name;
    parameters.logger = factory->get_logger();
    owned.take();
    boost::shared_ptr<connection> made;
    try {
        made = create_tcp_connection(parameters);
    } catch (...) {
        // The connection never came to be: its socket must not stay open.
        net::close_socket(socket);
        throw;
    }
    protocol->set_connection(made.get());
    try {
        protocol->connection_made();
    } catch (std::exception const& failure) {
        boost::shared_ptr<tcp_connection_base> tcp = boost::dynamic_pointer_cast<tcp_connection_base>(made);
        // Only a tcp_connection_base can be told of the loss, and the protocol's failure text goes
        // into the report.
        if (tcp) tcp->connection_lost(boost::make_shared<std::runtime_error>(failure.what()));
        throw;
    }
}

}  // namespace soul
