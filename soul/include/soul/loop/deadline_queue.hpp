// soul::deadline_queue: what waits for a time on one event loop, kept in the order of those times
// without a task or an allocation each. A deadline_waiter is linked into its loop's queue by a
// hook of its own; destroying it unlinks it, so nothing of it stays behind in the queue. The loop
// calls the earliest waiter whose time has come, one per step. Loop's thread only.
#pragma once

#include <chrono>

#include <boost/intrusive/set.hpp>

namespace soul {

class deadline_waiter {
public:
    typedef std::chrono::steady_clock clock;

    deadline_waiter() = default;
    deadline_waiter(deadline_waiter const&) = delete;
    deadline_waiter& operator=(deadline_waiter const&) = delete;

    // True while it is in a queue.
    bool waits_for_deadline() const { return hook_.is_linked(); }
    // The time it waits for, while it does.
    clock::time_point deadline() const { return due_; }
    // Leaves its queue, if it is in one.
    void stop_waiting() { hook_.unlink(); }

protected:
    // Leaves its queue, if it is in one.
    virtual ~deadline_waiter() = default;

private:
    friend class deadline_queue;

    // On a step of the loop once the time has come; the waiter has left the queue, and may wait
    // again from here.
    virtual void deadline_passed() = 0;

    boost::intrusive::set_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> hook_;
    clock::time_point due_;
};

class deadline_queue {
public:
    typedef deadline_waiter::clock clock;

    deadline_queue() = default;
    deadline_queue(deadline_queue const&) = delete;
    deadline_queue& operator=(deadline_queue const&) = delete;
    // The waiters still in it leave it, uncalled.
    ~deadline_queue() = default;

    // The waiter waits for `due`, in place of any time it waited for.
    void wait(deadline_waiter& waiter, clock::time_point due);
    bool empty() const { return waiters_.empty(); }
    // The earliest time waited for; not when empty.
    clock::time_point next_deadline() const { return waiters_.begin()->due_; }
    // Calls the earliest waiter whose time has come by `now`, after taking it out; false when none
    // has. What the waiter throws passes on.
    bool pass_one(clock::time_point now);
    // Every waiter leaves, uncalled.
    void clear() { waiters_.clear(); }

private:
    struct earlier {
        bool operator()(deadline_waiter const& a, deadline_waiter const& b) const { return a.due_ < b.due_; }
    };
    typedef boost::intrusive::multiset<
        deadline_waiter,
        boost::intrusive::member_hook<deadline_waiter, decltype(deadline_waiter::hook_), &deadline_waiter::hook_>,
        boost::intrusive::compare<earlier>, boost::intrusive::constant_time_size<false>>
        waiter_set;

    waiter_set waiters_;
};

}  // namespace soul
