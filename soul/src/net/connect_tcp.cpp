/*
 * Creates a tcp_connector for a host and port on the given loop and starts its connect before
 * returning it, so the caller gets a connector already under way.
 */
#include "soul/net/connect_tcp.hpp"

#include <boost/make_shared.hpp>

#include "soul/net/tcp_connector.hpp"

namespace soul {

boost::shared_ptr<connector_base> connect_tcp(boost::shared_ptr<asyncore> core,
                                              boost::shared_ptr<client_factory_interface> factory, std::string host,
                                              std::string port) {
    boost::shared_ptr<tcp_connector> connector = boost::make_shared<tcp_connector>(host, port, core, factory);
    connector->connect();
    return connector;
}

}  // namespace soul
