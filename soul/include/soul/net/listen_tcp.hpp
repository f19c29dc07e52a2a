// soul::listen_tcp: starts a TCP server on the loop: every accepted connection is served with a
// protocol of the factory. Loop's thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/listening_port_base.hpp"
#include "soul/net/protocol_factory_interface.hpp"

namespace soul {

class asyncore;

// port 0: a port the system chooses (get_host().port). The server goes on when the handle is
// dropped; dispose() ends it. Throws bind_failed, socket_error or io_failure.
boost::shared_ptr<listening_port_base> listen_tcp(boost::shared_ptr<asyncore> core, int port,
                                                  boost::shared_ptr<protocol_factory_interface> factory);

}  // namespace soul
