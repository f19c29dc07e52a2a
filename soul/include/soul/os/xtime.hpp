// Arithmetic on boost::xtime values (wall-clock seconds and nanoseconds) for timed tasks, and
// the timestamp form of log lines. Plain functions without shared state: any thread may call them.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <boost/thread/xtime.hpp>

#if !defined(BOOST_THREAD_USES_DATETIME)
#error "boost::xtime needs Boost.Thread with date-time support (BOOST_THREAD_VERSION 2 or 3)"
#endif

namespace soul {

constexpr std::int64_t nanoseconds_per_second = 1000000000;

// The wall clock now (boost::xtime_get with TIME_UTC_).
boost::xtime xtime_now();

// a + b and a - b: seconds and nanoseconds separately, then at most one carry and one borrow,
// so normalised operands give a normalised result (nanoseconds in 0..999999999; a negative
// duration has negative seconds: -0.25 s is -1 s + 750000000 ns).
boost::xtime xtime_add(boost::xtime const& a, boost::xtime const& b);
boost::xtime xtime_subtract(boost::xtime const& a, boost::xtime const& b);

// a earlier than b: by seconds, then by nanoseconds.
bool xtime_less(boost::xtime const& a, boost::xtime const& b);

// time plus the milliseconds, with at most one carry; the second form starts from now.
boost::xtime xtime_plus_milliseconds(boost::xtime const& time, unsigned long milliseconds);
boost::xtime xtime_now_plus_milliseconds(unsigned long milliseconds);

// Milliseconds from now until due, to the nearest millisecond; 0 when due is not later than
// now (so a time less than half a millisecond ahead also gives 0). The second form takes now
// as given.
unsigned long milliseconds_until(boost::xtime const& due);
unsigned long milliseconds_until(boost::xtime const& due, boost::xtime const& now);

// Writes time as UTC "YYYY-MM-DDTHH:MM:SS," + nanoseconds / divisor in at least `width` digits
// (zero-filled) + "Z"; the event loop uses width 3 and divisor 100000 (",1234Z" for 123400000
// ns). Times before 1970 or after 3000-12-31T23:59:59 are written as plain seconds.
// std::invalid_argument for a divisor that is not positive.
void write_timestamp(std::ostream& out, boost::xtime const& time, int width, long divisor);

}  // namespace soul
