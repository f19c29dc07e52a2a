// soul::scheduled_task: a task of the event loop that is due at an absolute wall-clock time, and
// the order that keeps the earliest due task on top of the loop's heap. A value type; the heap
// itself is used on the loop's thread only.
#pragma once

#include <boost/thread/xtime.hpp>

#include "soul/loop/queued_task.hpp"
#include "soul/os/xtime.hpp"

namespace soul {

struct scheduled_task : queued_task {
    boost::xtime due;
};

// The heap's order for std::push_heap and std::pop_heap: a task that is due later sorts lower,
// so the earliest due time is on top. Tasks with equal due times keep no particular order.
struct due_later {
    bool operator()(scheduled_task const& a, scheduled_task const& b) const { return xtime_less(b.due, a.due); }
};

}  // namespace soul
