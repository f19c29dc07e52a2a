/*
 * Names the connection and gives it a sublogger of the parent logger. A default parent is made
 * when none is given, and the parent itself is used when no sublogger results. The connection's
 * establishment is then logged.
 */
#include "soul/net/logged_connection.hpp"

#include <utility>

#include "soul/log/make_default_logger.hpp"

namespace soul {

logged_connection::logged_connection(std::string connection_name, boost::shared_ptr<logger_base> parent) {
    set_name(std::move(connection_name));
    if (!parent) parent = make_default_logger();
    boost::shared_ptr<logger_base> own = parent->create_sublogger(name(), soul::level::parent);
    set_logger(own ? own : parent);
    SOUL_LOG(logger(), soul::level::connection) << "Established connection.\n";
}

}  // namespace soul
