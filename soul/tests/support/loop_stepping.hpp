// Stepping an event loop in a test: until something has happened, within a time that ends a
// broken test instead of hanging it, and for a while, for "nothing more happens" checks. On the
// loop's own thread.
#pragma once

#include <chrono>
#include <functional>

#include "soul/loop/asyncore.hpp"

namespace loop_stepping {

// Calls step() until done() holds; false when the time ran out first.
inline bool repeat_until(std::function<void()> const& step, std::function<bool()> const& done, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
    }
    return true;
}

// Calls step() until the time has passed.
inline void repeat_for(std::function<void()> const& step, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) step();
}

// Steps the loop, each wait at most `wait_milliseconds`, until done() holds; false when it did
// not within the time.
inline bool step_until(soul::asyncore& loop, std::function<bool()> const& done, int seconds = 30,
                       int wait_milliseconds = 50) {
    return repeat_until([&] { loop.process(wait_milliseconds); }, done, seconds);
}

// Steps the loop for a while.
inline void step_for(soul::asyncore& loop, int milliseconds, int wait_milliseconds = 20) {
    repeat_for([&] { loop.process(wait_milliseconds); }, milliseconds);
}

}  // namespace loop_stepping
