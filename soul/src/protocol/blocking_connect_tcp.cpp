/*
 * Connects a TCP socket synchronously, logs the connection and hands the socket to the event loop
 * as a protocol connection named "host:port". One overload takes a single protocol object, wraps
 * it in singleton_factory, and fills a missing logger from the loop and a missing port from the
 * protocol's default. The other takes a ready factory and uses host and port as given.
 */
#include "soul/protocol/blocking_connect_tcp.hpp"

#include <iostream>
#include <string>

#include <boost/make_shared.hpp>

#include "soul/loop/asyncore.hpp"
#include "soul/net/blocking_connect.hpp"
#include "soul/net/connector_impl.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/protocol/singleton_factory.hpp"

namespace soul {

void blocking_connect_tcp(asyncore& core, boost::shared_ptr<base_protocol> protocol, const char* host, const char* port,
                          boost::shared_ptr<logger_base> logger) {
    if (!logger) logger = core.get_logger();
    // A null port is replaced before it is used in the connect call and in the name.
    if (port == nullptr) port = protocol->default_port();
    // Blocks the calling thread until the connection is made.
    SOCKET connected = net::connect_to(host, port);
    const std::string name = std::string(host) + ":" + port;
    std::clog << name << ": Remote connection established." << std::endl;
    // The empty connector_impl pointer means this connection was not made by a connector object.
    make_protocol_connection(boost::make_shared<singleton_factory>(protocol, logger), connected, core.get_shared_ptr(),
                             boost::shared_ptr<connector_impl>(), name);
}

void blocking_connect_tcp(boost::shared_ptr<asyncore> core, boost::shared_ptr<client_factory_interface> factory,
                          const char* host, const char* port, boost::shared_ptr<logger_base>) {
    // Unlike the other overload, no default port is filled in here, so the port must be given.
    SOCKET connected = net::connect_to(host, port);
    const std::string name = std::string(host) + ":" + port;
    std::clog << name << ": Remote connection established." << std::endl;
    make_protocol_connection(factory, connected, core, boost::shared_ptr<connector_impl>(), name);
}

}  // namespace soul
