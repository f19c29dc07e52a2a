/*
 * Serves the scheduling time from a replaceable function-local source and falls back to std::time
 * when that source is empty.
 */
#include "engine/group_clock.hpp"

#include <ctime>

namespace group_clock {

namespace {

source& current_source() {
    static source clock;
    return clock;
}

}  // namespace

std::int64_t now() {
    source const& clock = current_source();
    if (clock) return clock();
    return static_cast<std::int64_t>(std::time(nullptr));
}

void set_source(source const& clock) {
    current_source() = clock;
}

}  // namespace group_clock
