// The levelled logging interface every component logs through, and the default logger:
// records of level 50 and below are written, levels below 40 to std::cerr, others to std::clog.
// The default logger may be used from any thread; implementations state their own rules.
// Log through SOUL_LOG: it checks for a null logger and the level in one place.
#pragma once

#include <iosfwd>
#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/log/log_level.hpp"

namespace soul {

class logger_base {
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

// True when the logger (a pointer of any kind, possibly null) takes a record of this level.
template <class Logger>
bool logs(Logger const& logger, log_level level) {
    return logger && logger->should_log(level);
}

// Turns a finished record's stream into void, so that both branches of SOUL_LOG have one type.
// Its operator binds more loosely than <<, so the whole record is written before it applies.
struct log_record_end {
    void operator&(std::ostream&) const {}
};

}  // namespace soul

// The stream of one record when the logger is set and takes the level, for use as
//   SOUL_LOG(logger_, soul::level::failure) << "No group named '" << name << "'\n";
// When it does not, nothing after SOUL_LOG(...) is evaluated. It is one expression, not an
// if, so an else written after it belongs to the caller's if.
#define SOUL_LOG(logger, level) \
    !::soul::logs((logger), (level)) ? (void)0 : ::soul::log_record_end() & (logger)->stream(level)
