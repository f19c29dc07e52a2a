// The console control events a test's handler receives, on the layer's thread, kept for the test
// thread, which waits for them. One handler for the whole program: note_control_event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "pal/windows.h"

namespace noted_control_events {

inline std::mutex lock;
inline std::condition_variable changed;
inline std::vector<DWORD> events;

// The handler: notes the event and takes it.
inline BOOL note_control_event(DWORD event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
    changed.notify_all();
    return TRUE;
}

// Whether the events noted so far come to satisfy the condition within 30 seconds.
inline bool wait_until(std::function<bool(std::vector<DWORD> const&)> const& condition) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [&] { return condition(events); });
}

inline std::vector<DWORD> seen() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
}

}  // namespace noted_control_events
