// soul::posted_task: one task posted to the event loop's thread, a node of the loop's ready
// queue that holds its function in place and the name that log lines show for it. Made by the
// posting thread (make_posted_task), in a block of that thread's task_block_cache when it fits
// one; the loop's thread runs it and destroys it (posted_task::destroy), which gives the block
// back to that cache.
#pragma once

#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "soul/loop/task_block_cache.hpp"

namespace soul {

class posted_task {
public:
    posted_task(posted_task const&) = delete;
    posted_task& operator=(posted_task const&) = delete;

    virtual void run() = 0;

    // Destroys the task and hands its memory back: to the cache of the thread that made it, or
    // to the heap for a task that did not fit a block. The task's own destructor runs first,
    // so a task that posts again from its destructor never gets its own block.
    static void destroy(posted_task* task) noexcept;

    const std::string name;

protected:
    posted_task(std::string name, task_block_cache* origin) : name(std::move(name)), origin_(origin) {}
    virtual ~posted_task() = default;

private:
    friend class thread_queue;
    posted_task* next_ = nullptr;     // the queue's link
    task_block_cache* const origin_;  // the cache whose block holds the task; null: the heap
};

// Destroys a task through posted_task::destroy, for std::unique_ptr.
struct posted_task_deleter {
    void operator()(posted_task* task) const noexcept { posted_task::destroy(task); }
};

// A posted task that calls a function object of type Function.
template <class Function>
class posted_function final : public posted_task {
public:
    template <class Given>
    posted_function(Given&& function, std::string name, task_block_cache* origin)
        : posted_task(std::move(name), origin), function_(std::forward<Given>(function)) {}

    void run() override { function_(); }

private:
    Function function_;
};

// Any thread: a task that calls the function, made in a block of the thread's cache when it
// fits one and the cache has one to spare, else allocated on its own. The caller owns it until
// it is queued.
template <class Function>
posted_task* make_posted_task(Function&& function, std::string name) {
    typedef posted_function<std::decay_t<Function>> task_type;
    if constexpr (sizeof(task_type) <= task_block_cache::block_size &&
                  alignof(task_type) <= task_block_cache::block_alignment) {
        task_block_cache* const cache = task_block_cache::of_this_thread();
        if (void* const block = cache != nullptr ? cache->take() : nullptr) {
            try {
                return new (block) task_type(std::forward<Function>(function), std::move(name), cache);
            } catch (...) {
                cache->give_back(block);
                throw;
            }
        }
    }
    return new task_type(std::forward<Function>(function), std::move(name), nullptr);
}

// Whether a function object is empty: a boost::function or std::function without a target, or
// a null function pointer. Other callables (lambdas, bind expressions) never are.
template <class Function>
bool is_empty_function(Function const& function) {
    if constexpr (std::is_constructible_v<bool, Function const&>)
        return !static_cast<bool>(function);
    else
        return false;
}

}  // namespace soul
