/*
 * Fallback logger that accepts levels up to output, sends levels below info to std::cerr and the
 * rest to std::clog, and ignores sub-logger names and levels.
 */
#include "soul/log/logger_base.hpp"

#include <iostream>

#include <boost/make_shared.hpp>

namespace soul {

logger_base::~logger_base() = default;

bool logger_base::should_log(log_level level) const {
    return level <= soul::level::output;
}

std::ostream& logger_base::stream(log_level level) {
    if (level < soul::level::info) return std::cerr;
    return std::clog;
}

boost::shared_ptr<logger_base> logger_base::create_sublogger(std::string const&, log_level) {
    return boost::make_shared<logger_base>();
}

}  // namespace soul
