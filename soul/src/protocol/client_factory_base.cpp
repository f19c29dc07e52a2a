/*
 * Returns the factory's logger, first creating and storing a default logger when none is set.
 */
#include "soul/protocol/client_factory_base.hpp"

#include "soul/log/make_default_logger.hpp"

namespace soul {

boost::shared_ptr<logger_base> client_factory_base::get_logger() {
    if (!logger()) set_logger(make_default_logger());
    return logger();
}

}  // namespace soul
