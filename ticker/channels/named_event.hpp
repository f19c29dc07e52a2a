// named_event: one named manual-reset event, created (not signalled) or opened with its state
// kept, with everyone access. Both processes of an element channel hold one. Used by one thread
// at a time; the event itself may be set, reset and waited on from any thread or process.
#pragma once

#include <string>

#include "pal/windows.h"

class named_event {
public:
    // Throws the Windows error "Couldn't create event named " + name (for instance for a name
    // that holds a backslash, or a NUL byte: error 123).
    explicit named_event(std::string name);
    // close().
    ~named_event();
    named_event(named_event const&) = delete;
    named_event& operator=(named_event const&) = delete;

    // Closes the handle, which becomes INVALID_HANDLE_VALUE. A second call does nothing.
    void close();

    // The event, for setting, resetting and waiting on it; INVALID_HANDLE_VALUE once closed.
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;  // owned: closed once, by close()
};
