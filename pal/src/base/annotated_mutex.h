// A mutex and its locks that the thread-safety analysis understands (thread_annotations.h):
// the standard library's types carry no such attributes. They cost what std::mutex and
// std::unique_lock cost. A pal::unique_lock also waits on a std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace pal {

class CAPABILITY("mutex") mutex {
public:
    mutex() = default;
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock() ACQUIRE() { native_.lock(); }
    void unlock() RELEASE() { native_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return native_.try_lock(); }

    // The mutex itself, for the standard locks a condition variable needs.
    std::mutex& native() { return native_; }

private:
    std::mutex native_;
};

// Holds the mutex from construction to destruction.
class SCOPED_CAPABILITY lock_guard {
public:
    explicit lock_guard(mutex& held) ACQUIRE(held) : held_(held) { held_.lock(); }
    ~lock_guard() RELEASE() { held_.unlock(); }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

private:
    mutex& held_;
};

// Holds the mutex from construction, may let go of it and take it again, and lets go of it
// (when held) at destruction.
class SCOPED_CAPABILITY unique_lock {
public:
    explicit unique_lock(mutex& held) ACQUIRE(held) : lock_(held.native()) {}
    ~unique_lock() RELEASE() {}
    unique_lock(const unique_lock&) = delete;
    unique_lock& operator=(const unique_lock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }

    // Waits on the condition variable, letting go of the mutex meanwhile; it is held again
    // when these return. The caller checks its own condition afterwards.
    void wait(std::condition_variable& condition) { condition.wait(lock_); }
    template <class Clock, class Duration>
    std::cv_status wait_until(std::condition_variable& condition,
                              const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition.wait_until(lock_, deadline);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace pal
