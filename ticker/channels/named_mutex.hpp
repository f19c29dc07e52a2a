// named_mutex: one named mutex, created not owned or opened, with everyone access; it guards a
// section area between the service and the renderer. Owned by the thread that locked it; a
// holder that dies releases it. Used by one thread at a time.
#pragma once

#include <string>

#include "pal/windows.h"

class named_mutex {
public:
    // Throws the object_error "Couldn't create mutex named " + name (123 for a name holding a
    // NUL byte).
    explicit named_mutex(std::string const& name);
    // close().
    ~named_mutex();
    named_mutex(named_mutex const&) = delete;
    named_mutex& operator=(named_mutex const&) = delete;

    // Closes the handle, which becomes INVALID_HANDLE_VALUE. A second call does nothing.
    void close();

    // Waits for the mutex at most `milliseconds`; true when the calling thread owns it then
    // (also when a holder died without releasing it), false on time-out or failure.
    bool lock(DWORD milliseconds = INFINITE);
    // Releases one lock of the calling thread.
    void unlock();

    // True from construction until close().
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;  // owned: closed once, by close()
};

// Takes a named_mutex with a bounded wait and releases it when it goes, also when the holder
// leaves by an exception.
class named_mutex_guard {
public:
    named_mutex_guard(named_mutex& mutex, DWORD milliseconds) : mutex_(mutex), owned_(mutex.lock(milliseconds)) {}
    ~named_mutex_guard() {
        if (owned_) mutex_.unlock();
    }
    named_mutex_guard(named_mutex_guard const&) = delete;
    named_mutex_guard& operator=(named_mutex_guard const&) = delete;

    bool owned() const { return owned_; }

private:
    named_mutex& mutex_;
    const bool owned_;
};
