// soul::thread_queue: the event loop's queue of tasks ready to run. Any thread posts, without a
// lock: a post links its task at the head of a list with one compare-and-swap. Only the loop's
// thread takes tasks: it takes the whole list at once, turns it into posting order and runs
// from that until it is empty. A post wakes the loop only when the loop said it is about to wait
// (Asio's io_context does the same): a loop that is running takes the task at its next step.
#pragma once

#include <atomic>
#include <cstddef>

#include "soul/loop/posted_task.hpp"

namespace soul {

class thread_queue {
public:
    thread_queue() = default;
    // Destroys the tasks still queued, unrun.
    ~thread_queue();
    thread_queue(thread_queue const&) = delete;
    thread_queue& operator=(thread_queue const&) = delete;

    // Any thread: queues the task, which the queue owns from now on. Returns whether the caller
    // has to wake the loop's thread: true for one post after the loop announced a wait
    // (about_to_wait) and before it was woken; false while the loop is running.
    bool push(posted_task* task) noexcept;

    // Loop's thread: takes the first task in posting order (the caller owns it), or null. Tasks
    // posted by one thread come out in the order that thread posted them; tasks of several
    // threads in the order their posts took effect.
    posted_task* take() noexcept;

    // Loop's thread, before a wait that only a post or another event ends: from now on a post
    // asks for a wake-up. False (and nothing announced) when a task is queued already: the loop
    // must not wait then. After the wait, the loop calls awake().
    bool about_to_wait() noexcept;
    void awake() noexcept;

    // Loop's thread: takes every queued task out and destroys it unrun (a task's destructor may
    // post again); returns how many were dropped.
    std::size_t drop_all() noexcept;

private:
    std::atomic<posted_task*> posted_{nullptr};  // the newest post first; any thread links here
    std::atomic<bool> waiting_{false};           // the loop announced a wait and nobody woke it yet
    // The oldest first; the loop's thread only. It changes with every task taken: on a cache
    // line of its own, so that a post does not have to take that line from the loop's thread.
    alignas(64) posted_task* ready_ = nullptr;
};

}  // namespace soul
