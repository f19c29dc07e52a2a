// The time in front of every line of a file or console log target: seconds and a fraction on
// each line, and a header line (date, hour and minute, weekday, and the process's working set,
// page faults and clock corrections) whenever the hour or minute differs from the last line's.
// Each target owns its tracker and uses it on the thread that writes its records; copies
// share the timer and go on from the same hour and minute.
#pragma once

#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/xtime.hpp>

namespace soul {

class timer;

class timetracker {
public:
    // The family's timer, or a new one when the pointer is empty.
    explicit timetracker(boost::shared_ptr<timer> shared_timer = boost::shared_ptr<timer>());

    // Writes the prefix for a line stamped `time` (local time): the header line when the hour
    // or minute changed, then "  " + seconds as two digits + "." + tenths of milliseconds as
    // four digits. The stream's fill and flags are left as they were.
    void write_time_prefix(std::ostream& out, boost::xtime const& time);
    std::string get_time_prefix(boost::xtime const& time);

    // The next prefix starts with a header line, as the first one does (for a new log file).
    void forget_last_line();

private:
    int last_hour_;
    int last_minute_;
    boost::shared_ptr<timer> timer_;
};

}  // namespace soul
