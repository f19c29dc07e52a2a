// soul::tcp_connection_parameters: what a TCP connection is built from: the connected socket,
// the loop, the opening connector (none for an accepted connection), the protocol, the name
// and the logger. A value type; filled and used on the loop's thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/net/base_protocol.hpp"
#include "soul/log/logger_base.hpp"

namespace soul {

class asyncore;
class connector_impl;

struct tcp_connection_parameters {
    SOCKET socket = INVALID_SOCKET;  // the connection takes it over
    boost::shared_ptr<asyncore> core;
    boost::shared_ptr<connector_impl> connector;
    boost::shared_ptr<base_protocol> protocol;
    std::string name;  // the peer's address text
    boost::shared_ptr<logger_base> logger;
};

}  // namespace soul
