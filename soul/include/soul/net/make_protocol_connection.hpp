// soul::make_protocol_connection: serves a connected socket: builds the factory's protocol and
// the connection, attaches them and tells the protocol the connection is made. Loop's thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/net/protocol_factory_interface.hpp"

namespace soul {

class asyncore;
class connector_impl;

// The connection takes the socket over (also when building the protocol fails: the socket is
// closed then). When the protocol's connection_made throws, the connection is lost (and the
// loss reported) before the exception goes on.
void make_protocol_connection(boost::shared_ptr<protocol_factory_interface> factory, SOCKET socket,
                              boost::shared_ptr<asyncore> core, boost::shared_ptr<connector_impl> connector,
                              std::string name);

}  // namespace soul
