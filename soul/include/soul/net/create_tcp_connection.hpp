// soul::create_tcp_connection: builds the connection of a connected socket and starts its
// first read. Loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/connection.hpp"
#include "soul/net/tcp_connection_parameters.hpp"

namespace soul {

boost::shared_ptr<connection> create_tcp_connection(tcp_connection_parameters& parameters);

}  // namespace soul
