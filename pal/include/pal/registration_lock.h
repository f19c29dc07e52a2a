// The registry folder's registration lock. A registration deletes and makes anew keys that a
// second registration running at the same time would hold open (and then find deleted), so
// registrations of one registry folder take turns: while a process holds this lock, no other
// process's lock of the same folder is granted. The lock is the owner-only file
// ".registration.lock" in the registry folder, locked with flock; the kernel lets it go when
// its holder ends, however it ends. Made and dropped on one thread.
#pragma once

#include "pal/types.h"

namespace pal {

class registration_lock {
public:
    // Waits until the lock is granted, for at most `wait_ms` milliseconds.
    explicit registration_lock(DWORD wait_ms = 60000);
    ~registration_lock();
    registration_lock(const registration_lock&) = delete;
    registration_lock& operator=(const registration_lock&) = delete;

    // 0 when the lock is held; else why not, as a Windows error: 1460 when the wait ran out,
    // 13 when something other than a plain file (a link, a folder) stands in the lock file's
    // place, else the error of the step that failed (5 without the right to make or open it).
    DWORD error() const { return error_; }

private:
    int descriptor_ = -1;
    DWORD error_ = 0;
};

}  // namespace pal
