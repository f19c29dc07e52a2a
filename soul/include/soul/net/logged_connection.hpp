// soul::logged_connection: a connection that logs under a sub-logger named after it (the
// peer's address), taking its logger's level. Loop's thread only.
#pragma once

#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/net/connection.hpp"
#include "soul/log/logger_base.hpp"

namespace soul {

class logged_connection : public connection {
public:
    // Names the connection, makes its sub-logger and logs "Established connection." at 45.
    logged_connection(std::string name, boost::shared_ptr<logger_base> logger);
};

}  // namespace soul
