// The clock that schedules groups: whole seconds since 1970 in 64 bits (no cut to 32 bits).
// Tests put a source of their own in place of the wall clock. Loop thread only.
#pragma once

#include <cstdint>

#include <boost/function.hpp>

namespace group_clock {

typedef boost::function<std::int64_t()> source;

// The current time in whole seconds since 1970.
std::int64_t now();

// Replaces the wall clock with the source; an empty source brings the wall clock back.
void set_source(source const& clock);

}  // namespace group_clock
