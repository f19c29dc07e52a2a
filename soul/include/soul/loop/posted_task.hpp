// soul::posted_task: one task posted to the event loop's thread, a node of the loop's ready
// queue that holds its function in place (one allocation per task) and the name that log lines
// show for it. Made by the posting thread; the loop's thread runs it and destroys it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace soul {

class posted_task {
public:
    explicit posted_task(std::string name) : name(std::move(name)) {}
    virtual ~posted_task() = default;
    posted_task(posted_task const&) = delete;
    posted_task& operator=(posted_task const&) = delete;

    virtual void run() = 0;

    const std::string name;

private:
    friend class thread_queue;
    posted_task* next_ = nullptr;  // the queue's link
};

// A posted task that calls a function object of type Function.
template <class Function>
class posted_function final : public posted_task {
public:
    template <class Given>
    posted_function(Given&& function, std::string name)
        : posted_task(std::move(name)), function_(std::forward<Given>(function)) {}

    void run() override { function_(); }

private:
    Function function_;
};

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
