// The levelled logging interface every component logs through, and the default logger:
// records of level 50 and below are written, levels below 40 to std::cerr, others to std::clog.
// The default logger may be used from any thread; implementations state their own rules.
#pragma once

#include <iosfwd>
#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/log_level.hpp"

namespace soul {

class logger_base
{
public:
    virtual ~logger_base();

    // True when a record of this level is accepted.
    virtual bool should_log(log_level level) const;

    // The stream to write one record of this level into, ended by a line end.
    virtual std::ostream& stream(log_level level);

    // A logger for a part of the work, labelled with the name; the level -1 means this
    // logger's level. The default logger ignores both and returns a new default logger.
    virtual boost::shared_ptr<logger_base> create_sublogger(std::string const& name, log_level level);
};

}  // namespace soul
