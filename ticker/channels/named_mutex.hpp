// named_mutex: one named mutex, created not owned or opened, with everyone access; it guards a
// section area between the service and the renderer. Owned by the thread that locked it; a
// holder that dies releases it. Used by one thread at a time.
#pragma once

#include <string>

#include "pal/windows.h"

class named_mutex {
public:
    // Throws the Windows error "Couldn't create mutex named " + name (123 for a name holding a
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

    HANDLE handle;
};
