// soul::thread_queue: the event loop's queue of tasks ready to run. Producers on any thread
// append under the mutex; only the loop's thread takes tasks, from a read list it owns, and
// takes the mutex only to swap the roles of the two lists once the read list is empty.
#pragma once

#include <deque>

#include <boost/thread/mutex.hpp>

#include "soul/loop/queued_task.hpp"

namespace soul {

class thread_queue {
public:
    thread_queue();
    thread_queue(thread_queue const&) = delete;
    thread_queue& operator=(thread_queue const&) = delete;

    // Any thread: appends the task to the write list. Returns whether the write list was empty
    // before: only then can the loop be waiting for work (otherwise it will take the earlier
    // task, and this one after it, before it waits again).
    bool push(queued_task task);

    // Loop's thread: true when the read list is empty and, under the mutex, the write list too.
    bool empty();
    // Loop's thread, after empty() said false: the first task, swapping the lists first when
    // the read list is empty.
    queued_task& front();
    // Loop's thread: removes the task front() returned.
    void pop();

    // Loop's thread: takes every task out of both lists under the mutex and destroys them outside
    // it (a task's destructor may queue again); returns how many were dropped.
    std::size_t drop_all();

private:
    std::deque<queued_task>& read_list() { return lists_[1 - write_index_]; }

    std::deque<queued_task> lists_[2];
    int write_index_;  // changed by the loop's thread under the mutex
    boost::mutex mutex_;
};

}  // namespace soul
