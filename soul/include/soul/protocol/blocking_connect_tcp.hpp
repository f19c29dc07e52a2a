// soul::blocking_connect_tcp: connects on the calling thread and serves the connection on the
// loop at once, for programs that need a connection before going on. Loop's thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/base_protocol.hpp"
#include "soul/net/client_factory_interface.hpp"
#include "soul/log/logger_base.hpp"

namespace soul {

class asyncore;

// Serves the connection with the protocol; a null port is the protocol's default port, an
// empty logger the loop's. Failures of connect_to pass to the caller.
void blocking_connect_tcp(asyncore& core, boost::shared_ptr<base_protocol> protocol, const char* host, const char* port,
                          boost::shared_ptr<logger_base> logger);
// Serves the connection with a protocol of the factory.
void blocking_connect_tcp(boost::shared_ptr<asyncore> core, boost::shared_ptr<client_factory_interface> factory,
                          const char* host, const char* port, boost::shared_ptr<logger_base> logger);

}  // namespace soul
