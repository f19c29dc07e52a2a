// The two halves of soul::make_protocol_connection, for a caller that must tell a connection
// that never came to be from one that came to be and was lost at once. Loop's thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/net/base_protocol.hpp"
#include "soul/net/connection.hpp"
#include "soul/net/protocol_factory_interface.hpp"

namespace soul {

class asyncore;
class connector_impl;

struct opened_connection {
    boost::shared_ptr<base_protocol> protocol;
    boost::shared_ptr<connection> made;
};

// Builds the factory's protocol and the connection and attaches them. Throws only while no
// connection exists; the socket is closed then.
opened_connection open_protocol_connection(boost::shared_ptr<protocol_factory_interface> factory, SOCKET socket,
                                           boost::shared_ptr<asyncore> core,
                                           boost::shared_ptr<connector_impl> connector, std::string name);

// Tells the protocol that its connection is made. When that throws, the connection is lost
// (and the loss reported) before the exception goes on.
void announce_connection_made(opened_connection const& opened);

}  // namespace soul
