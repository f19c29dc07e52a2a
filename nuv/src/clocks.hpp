// The host's clocks as fields pass: a running clock's time ("clock_time") moves on by a field's
// time with every field, counting down when its direction is negative. Host thread only.
#pragma once

namespace nuvhost {

// A field of the renderer's 50 a second.
constexpr double field_seconds = 1.0 / 50;

void advance_clocks();

}  // namespace nuvhost
