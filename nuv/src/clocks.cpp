/*
 * Steps every live clock object by one field, reading and writing its time through the value
 * store.
 */
#include "clocks.hpp"

#include "host_state.hpp"
#include "value_store.hpp"

namespace nuvhost {

void advance_clocks() {
    for (int handle : host().objects.live(kind::clock)) {
        object& c = host().objects.at(handle);
        // A clock with no clock_running value counts as stopped, and one with no direction runs
        // forward.
        if (value_of(c, "clock_running", 0) == 0) continue;
        double step = value_of(c, "clock_direction", 1) < 0 ? -field_seconds : field_seconds;
        write_values(c, "clock_time", {number_value(value_of(c, "clock_time", 0) + step)});
    }
}

}  // namespace nuvhost
