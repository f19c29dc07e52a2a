// Base of every event, unnamed (sync.cpp) or named (named.cpp): SetEvent and ResetEvent reach
// it through these. Any thread may set or reset an event.
#pragma once

#include "kernel_object.h"

namespace pal {

// The wait descriptor is readable exactly while the event is signalled.
class event_object : public kernel_object {
public:
    // Each returns false with errno set when the underlying call fails.
    virtual bool set() = 0;
    virtual bool reset() = 0;
};

}  // namespace pal
