// Test helpers for times as boost::xtime: making one from seconds and nanoseconds, and its text
// for messages and comparisons ("12s+500ns"). Plain functions; any thread.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include <boost/thread/xtime.hpp>

namespace xtime_test {

inline boost::xtime make_xtime(std::int64_t seconds, std::int64_t nanoseconds) {
    boost::xtime time;
    time.sec = seconds;
    time.nsec = nanoseconds;
    return time;
}

inline std::string text_of(boost::xtime const& time) {
    std::ostringstream out;
    out << time.sec << "s+" << time.nsec << "ns";
    return out.str();
}

}  // namespace xtime_test
