#include "soul/loop/thread_queue.hpp"

namespace soul {

thread_queue::~thread_queue() {
    drop_all();
}

bool thread_queue::push(posted_task* task) noexcept {
    posted_task* newest = posted_.load(std::memory_order_relaxed);
    do task->next_ = newest;
    while (!posted_.compare_exchange_weak(newest, task, std::memory_order_seq_cst, std::memory_order_relaxed));
    // The link above and the look at waiting_ below are ordered against about_to_wait's store
    // and look (all sequentially consistent): either the loop sees this task before it waits,
    // or this post sees the announced wait and wakes it. Of several posts during one wait, one
    // wakes it.
    return waiting_.load(std::memory_order_seq_cst) && waiting_.exchange(false, std::memory_order_seq_cst);
}

posted_task* thread_queue::take() noexcept {
    if (ready_ == nullptr) {
        // A look first: a loop step with nothing posted makes no write.
        if (posted_.load(std::memory_order_relaxed) == nullptr) return nullptr;
        posted_task* newest = posted_.exchange(nullptr, std::memory_order_acquire);
        // Reversed, the newest-first list is in posting order.
        while (newest != nullptr) {
            posted_task* older = newest->next_;
            newest->next_ = ready_;
            ready_ = newest;
            newest = older;
        }
        if (ready_ == nullptr) return nullptr;
    }
    posted_task* first = ready_;
    ready_ = first->next_;
    first->next_ = nullptr;
    return first;
}

bool thread_queue::about_to_wait() noexcept {
    waiting_.store(true, std::memory_order_seq_cst);
    if (ready_ == nullptr && posted_.load(std::memory_order_seq_cst) == nullptr) return true;
    waiting_.store(false, std::memory_order_relaxed);
    return false;
}

void thread_queue::awake() noexcept {
    waiting_.store(false, std::memory_order_relaxed);
}

std::size_t thread_queue::drop_all() noexcept {
    std::size_t dropped = 0;
    while (posted_task* task = take()) {
        posted_task::destroy(task);
        ++dropped;
    }
    return dropped;
}

}  // namespace soul
