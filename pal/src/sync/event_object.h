// Base of every event, unnamed (sync.cpp) or named (named_event.cpp): SetEvent and ResetEvent reach
// it through these. Any thread may set or reset an event.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "base/annotated_mutex.h"
#include "kernel/kernel_object.h"

namespace pal {

// The wait descriptor is readable while the event is signalled and a poll is announced.
class event_object : public kernel_object {
public:
    event_object* as_event() override { return this; }

    // Each returns false with errno set when the underlying call fails.
    virtual bool set() = 0;
    virtual bool reset() = 0;

    // Requests of the set's sockets set this event: a wait on it serves them (the last set
    // attached stands). Every set attached stays with the event while the event lives, so that
    // a wait, which holds the event, reads the current one without a lock. An event meets one
    // set per port its requests came from, so few are ever kept.
    void attach_io(std::shared_ptr<io_set> set) EXCLUDES(io_mutex_) {
        lock_guard lock(io_mutex_);
        io_set* current = set.get();
        if (current != nullptr && std::find(kept_io_.begin(), kept_io_.end(), set) == kept_io_.end())
            kept_io_.push_back(std::move(set));
        io_.store(current, std::memory_order_release);
    }
    io_set* attached_io() override { return io_.load(std::memory_order_acquire); }

private:
    mutex io_mutex_;
    std::vector<std::shared_ptr<io_set>> kept_io_ GUARDED_BY(io_mutex_);
    std::atomic<io_set*> io_{nullptr};
};

}  // namespace pal
