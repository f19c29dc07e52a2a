/*
 * Writes the time prefix of a log line; when the local hour or minute differs from the last
 * call's, a header with date, working set, page faults and timer corrections comes first.
 */
#include "soul/log/timetracker.hpp"

#include <time.h>

#include <cstdio>
#include <sstream>

#include <boost/make_shared.hpp>

#include "pal/windows.h"
#include "soul/os/timer.hpp"

namespace soul {

// A null shared timer is replaced by a timer of its own.
timetracker::timetracker(boost::shared_ptr<timer> shared_timer)
    : last_hour_(-1), last_minute_(-1), timer_(shared_timer ? shared_timer : boost::make_shared<timer>()) {}

void timetracker::write_time_prefix(std::ostream& out, boost::xtime const& time) {
    const time_t seconds = static_cast<time_t>(time.sec);
    struct tm local = {};
    localtime_r(&seconds, &local);
    if (local.tm_hour != last_hour_ || local.tm_min != last_minute_) {
        last_hour_ = local.tm_hour;
        last_minute_ = local.tm_min;
        char date[80] = "";
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M ---- %A", &local);
        PROCESS_MEMORY_COUNTERS counters = {};
        // If the memory query fails, the header shows zeros for both counts.
        if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
            counters = PROCESS_MEMORY_COUNTERS{};
        char header[256];
        std::snprintf(header, sizeof header, "%s ---- %zuKiB -- %ucs -- %dj ----\n", date,
                      static_cast<std::size_t>(counters.WorkingSetSize / 1024),
                      static_cast<unsigned>(counters.PageFaultCount), timer_->corrections());
        out << header;
    }
    char prefix[16];
    // `nsec / 100000` gives ten-thousandths of a second: 7 s and 123456789 ns print as "
    // 07.1234".
    std::snprintf(prefix, sizeof prefix, "  %02d.%04d", local.tm_sec, static_cast<int>(time.nsec / 100000));
    out << prefix;
}

std::string timetracker::get_time_prefix(boost::xtime const& time) {
    std::ostringstream text;
    write_time_prefix(text, time);
    return text.str();
}

// -1 matches no `tm` hour or minute, so the next prefix writes the header again.
void timetracker::forget_last_line() {
    last_hour_ = -1;
    last_minute_ = -1;
}

}  // namespace soul
