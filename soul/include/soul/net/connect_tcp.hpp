// soul::connect_tcp: connects to a host and TCP service without blocking the loop; the factory
// builds the protocol and hears of failures and losses. Loop's thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/net/client_factory_interface.hpp"
#include "soul/net/connector_base.hpp"

namespace soul {

class asyncore;

// The connection lives on when the returned handle is dropped; disconnect() ends it for good.
boost::shared_ptr<connector_base> connect_tcp(boost::shared_ptr<asyncore> core,
                                              boost::shared_ptr<client_factory_interface> factory, std::string host,
                                              std::string port);

}  // namespace soul
