/*
 * Hands out a new plain logger_base as the default logger.
 */
#include "soul/log/make_default_logger.hpp"

#include <boost/make_shared.hpp>

namespace soul {

boost::shared_ptr<logger_base> make_default_logger() {
    return boost::make_shared<logger_base>();
}

}  // namespace soul
