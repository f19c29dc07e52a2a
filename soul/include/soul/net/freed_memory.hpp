// soul::freed_memory: gives back to the system the memory that connections let go of. Each
// connection tells it what it freed; once that adds up to return_after_bytes, the connection
// that tells it schedules one return on its loop, a while later, so that a burst of closing
// connections costs one malloc_trim a second at the most, not one per connection. Any thread;
// the return runs on the loop of the connection that scheduled it.
#pragma once

#include <cstddef>

namespace soul {

class asyncore;

class freed_memory {
public:
    // Freed bytes that make a return due.
    static constexpr std::size_t return_after_bytes = std::size_t{1} << 20;
    // How long after it is due a return runs.
    static constexpr unsigned long delay_milliseconds = 1000;

    // The caller let go of `bytes`. With a loop, a return that has become due is scheduled on it;
    // without one the bytes are only counted. Any thread.
    static void note(std::size_t bytes, asyncore* loop);

    // Bytes counted since the last return; whether a return is scheduled. For tests.
    static std::size_t counted();
    static bool scheduled();

private:
    static void return_now();
};

}  // namespace soul
