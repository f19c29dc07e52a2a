/*
 * Arithmetic, comparison and formatting for boost::xtime values made of seconds and nanoseconds.
 * Sums and differences return nanoseconds in 0 to 999,999,999 when the inputs are normalized, so a
 * negative span shows as a negative sec with a positive nsec. Millisecond helpers build deadlines
 * and round remaining time, and write_timestamp prints UTC calendar time with a chosen fraction.
 */
#include "soul/os/xtime.hpp"

#include <cstdio>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::int64_t nanoseconds_per_millisecond = 1000000;

// The latest second the calendar conversion accepts: 3000-12-31T23:59:59Z.
constexpr std::int64_t latest_convertible_second = 32535215999LL;

// Calendar conversion of seconds since 1970 in UTC, refusing what the Windows runtime's
// 64-bit conversion refuses (negative times and times after the year 3000).
bool utc_calendar_time(std::int64_t seconds, std::tm& calendar) {
    if (seconds < 0 || seconds > latest_convertible_second) return false;
    const std::time_t value = static_cast<std::time_t>(seconds);
    // The range check above keeps the conversion to the span the Windows runtime accepts.
    return gmtime_r(&value, &calendar) != nullptr;
}

}  // namespace

namespace soul {

boost::xtime xtime_now() {
    boost::xtime now;
    // TIME_UTC_ fills the value with seconds and nanoseconds since 1970 in UTC.
    boost::xtime_get(&now, boost::TIME_UTC_);
    return now;
}

// One carry is enough because two normalized nsec sum to under 2 * 10^9: 1.7 s + 0.6 s first gives
// 2 s and 1,300,000,000, then 3 s and 300,000,000.
boost::xtime xtime_add(boost::xtime const& a, boost::xtime const& b) {
    boost::xtime sum;
    sum.sec = a.sec + b.sec;
    sum.nsec = a.nsec + b.nsec;
    if (sum.nsec >= nanoseconds_per_second) {
        sum.nsec -= nanoseconds_per_second;
        ++sum.sec;
    }
    if (sum.nsec < 0) {
        sum.nsec += nanoseconds_per_second;
        --sum.sec;
    }
    return sum;
}

// 2.1 s minus 0.4 s first gives 2 s and -300,000,000, then 1 s and 700,000,000; 0.4 s minus 2.1 s
// gives sec -2 and nsec 300,000,000, which is -1.7 s.
boost::xtime xtime_subtract(boost::xtime const& a, boost::xtime const& b) {
    boost::xtime difference;
    difference.sec = a.sec - b.sec;
    difference.nsec = a.nsec - b.nsec;
    if (difference.nsec >= nanoseconds_per_second) {
        difference.nsec -= nanoseconds_per_second;
        ++difference.sec;
    }
    if (difference.nsec < 0) {
        difference.nsec += nanoseconds_per_second;
        --difference.sec;
    }
    return difference;
}

bool xtime_less(boost::xtime const& a, boost::xtime const& b) {
    if (a.sec != b.sec) return a.sec < b.sec;
    return a.nsec < b.nsec;
}

// Milliseconds only move forward, and (ms % 1000) * 10^6 stays under 10^9, so one upward carry
// suffices: 1.9 s plus 1500 ms gives 2 s and 1,400,000,000, then 3.4 s.
boost::xtime xtime_plus_milliseconds(boost::xtime const& time, unsigned long milliseconds) {
    boost::xtime result = time;
    result.sec += static_cast<boost::xtime::xtime_sec_t>(milliseconds / 1000);
    result.nsec += static_cast<boost::xtime::xtime_nsec_t>(milliseconds % 1000) * nanoseconds_per_millisecond;
    if (result.nsec >= nanoseconds_per_second) {
        result.nsec -= nanoseconds_per_second;
        ++result.sec;
    }
    return result;
}

boost::xtime xtime_now_plus_milliseconds(unsigned long milliseconds) {
    return xtime_plus_milliseconds(xtime_now(), milliseconds);
}

unsigned long milliseconds_until(boost::xtime const& due) {
    return milliseconds_until(due, xtime_now());
}

unsigned long milliseconds_until(boost::xtime const& due, boost::xtime const& now) {
    // A due time now or in the past gives 0, never a negative span.
    if (!xtime_less(now, due)) return 0;
    std::int64_t seconds = due.sec - now.sec;
    std::int64_t nanoseconds = due.nsec - now.nsec;
    if (nanoseconds < 0) {
        nanoseconds += nanoseconds_per_second;
        --seconds;
    }
    // Rounds to the nearest millisecond: 1 s and 2,500,000 ns give 1000 + (2,500,000 + 500,000) /
    // 1,000,000 = 1003.
    return static_cast<unsigned long>(seconds * 1000 +
                                      (nanoseconds + nanoseconds_per_millisecond / 2) / nanoseconds_per_millisecond);
}

void write_timestamp(std::ostream& out, boost::xtime const& time, int width, long divisor) {
    // The divisor scales the nanoseconds into the printed fraction and is used as a divisor below,
    // so zero or below is refused.
    if (divisor <= 0) throw std::invalid_argument("write_timestamp: the divisor must be positive");
    std::tm calendar{};
    if (!utc_calendar_time(time.sec, calendar)) {
        // Times outside the convertible range are written as a plain seconds count, without date
        // or fraction.
        out << std::to_string(static_cast<long long>(time.sec));
        return;
    }
    // Formatted here rather than through the stream's flags, so a stream left in hex or with
    // another fill character still gets the same text.
    char text[96];  // the date, at most 40 fraction digits and the Z
    // With nsec 123,456,789, divisor 1000 and width 6 the fraction is ",123456"; width is clamped
    // to 0 to 40, and a number wider than the width is still printed whole.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d,%0*lldZ", calendar.tm_year + 1900,
                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec,
                  width < 0 ? 0 : (width > 40 ? 40 : width), static_cast<long long>(time.nsec / divisor));
    out << text;
}

}  // namespace soul
