// The logger of a case or a check: a line logger with its own label that accepts level 0 only,
// so the engine's diagnostic records stay out of the report.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/log/line_logger.hpp"
#include "soul/os/timer.hpp"

inline boost::shared_ptr<soul::logger_base> make_case_logger(std::string const& label) {
    return boost::make_shared<soul::line_logger>(label, log_level(0), boost::shared_ptr<soul::timer>());
}
