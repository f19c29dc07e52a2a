/*
 * Holds waiters sorted by due time; wait (re)queues one, and pass_one fires the earliest waiter
 * that is due.
 */
#include "soul/loop/deadline_queue.hpp"

namespace soul {

void deadline_queue::wait(deadline_waiter& waiter, clock::time_point due) {
    if (waiter.hook_.is_linked()) {
        if (waiter.due_ == due) return;
        waiter.hook_.unlink();
    }
    waiter.due_ = due;
    waiters_.insert(waiter);
}

bool deadline_queue::pass_one(clock::time_point now) {
    if (waiters_.empty()) return false;
    deadline_waiter& first = *waiters_.begin();
    if (first.due_ > now) return false;
    // Unlinked before the call, so deadline_passed may queue the same waiter again.
    waiters_.erase(waiters_.begin());
    first.deadline_passed();
    return true;
}

}  // namespace soul
