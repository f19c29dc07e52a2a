#include "soul/loop/thread_queue.hpp"

#include <utility>

namespace soul {

thread_queue::thread_queue() : write_index_(0) {}

bool thread_queue::push(queued_task task) {
    boost::mutex::scoped_lock lock(mutex_);
    std::deque<queued_task>& list = lists_[write_index_];
    const bool was_empty = list.empty();
    list.push_back(std::move(task));
    return was_empty;
}

bool thread_queue::empty() {
    if (!read_list().empty()) return false;
    boost::mutex::scoped_lock lock(mutex_);
    return lists_[write_index_].empty();
}

queued_task& thread_queue::front() {
    if (read_list().empty()) {
        boost::mutex::scoped_lock lock(mutex_);
        write_index_ = 1 - write_index_;
    }
    return read_list().front();
}

void thread_queue::pop() {
    read_list().pop_front();
}

std::size_t thread_queue::drop_all() {
    std::deque<queued_task> dropped[2];
    {
        boost::mutex::scoped_lock lock(mutex_);
        dropped[0].swap(lists_[0]);
        dropped[1].swap(lists_[1]);
    }
    return dropped[0].size() + dropped[1].size();
}

}  // namespace soul
