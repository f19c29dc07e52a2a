// soul::make_default_logger: a new plain logger_base, the logger a loop or a factory uses when
// it is given none (levels below 51; below 40 to std::cerr, the rest to std::clog). Any thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"

namespace soul {

boost::shared_ptr<logger_base> make_default_logger();

}  // namespace soul
