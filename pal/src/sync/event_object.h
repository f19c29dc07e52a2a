// Base of every event, unnamed (sync.cpp) or named (named_event.cpp): SetEvent and ResetEvent reach
// it through these. Any thread may set or reset an event.
#pragma once

#include <memory>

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
    // attached stands).
    void attach_io(std::shared_ptr<io_set> set) EXCLUDES(io_mutex_) {
        lock_guard lock(io_mutex_);
        io_ = std::move(set);
    }
    std::shared_ptr<io_set> attached_io() override EXCLUDES(io_mutex_) {
        lock_guard lock(io_mutex_);
        return io_;
    }

private:
    mutex io_mutex_;
    std::shared_ptr<io_set> io_ GUARDED_BY(io_mutex_);
};

}  // namespace pal
