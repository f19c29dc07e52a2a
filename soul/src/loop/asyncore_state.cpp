#include "soul/loop/asyncore_state.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "pal/windows.h"
#include "readable_type_name.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"
#include "soul/os/xtime.hpp"

namespace soul {

// Counts the pool threads that still hold something of a state's work: the state itself, the
// work's function and what it binds (further loop handles among them). The owner waits until
// none does before it lets go of the state, so that the state ends on the owner's thread and
// not on a pool thread just after the owner's destructor returned. Kept apart from the state:
// a pool thread leaves only after it has let go of the state.
class pool_presence {
public:
    void enter() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++threads_;
    }
    void leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--threads_ == 0) gone_.notify_all();
    }
    void wait_until_gone() {
        std::unique_lock<std::mutex> lock(mutex_);
        gone_.wait(lock, [this] { return threads_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable gone_;
    int threads_ = 0;
};

// One function handed to the thread pool, with the state it reports back to.
struct thread_pool_work {
    boost::shared_ptr<asyncore_state> state;
    boost::function<void()> function;
    boost::shared_ptr<pool_presence> presence;
};

// The pool side of run_in_thread_pool: runs the work's function, then queues its retirement.
DWORD WINAPI thread_pool_task(LPVOID context);

// The task that retires a finished work item on the loop's thread: the loop counts it as ended
// and lets go of the item (the pool thread's copies of this task may still hold it a moment).
class thread_task_deleter {
public:
    thread_task_deleter(asyncore_state* state, boost::shared_ptr<thread_pool_work> work)
        : state_(state), work_(std::move(work)) {}

    void operator()() {
        --state_->outstanding_;
        work_.reset();
    }

private:
    asyncore_state* state_;  // the task runs only on a step of this state, so the state lives
    boost::shared_ptr<thread_pool_work> work_;
};

namespace {

// The loop whose step this thread runs, if any: a write made on it may wait for the step's end.
// Read and written at every step, through a TLS descriptor (the build's TLS dialect).
thread_local asyncore_state const* stepping_on_this_thread = nullptr;

// Marks a step of the loop on this thread; a step run inside another one (of this loop or
// another) gives the outer one back when it ends.
class step_scope {
public:
    explicit step_scope(asyncore_state const* state) : outer_(stepping_on_this_thread) {
        stepping_on_this_thread = state;
    }
    ~step_scope() { stepping_on_this_thread = outer_; }
    step_scope(step_scope const&) = delete;
    step_scope& operator=(step_scope const&) = delete;

private:
    asyncore_state const* const outer_;
};

// Runs the work's function and queues its retirement; whatever of the work this thread held is
// let go when this returns.
void run_and_retire(thread_pool_work* context) {
    boost::shared_ptr<thread_pool_work> work(context);
    // Nothing may leave a pool thread: report whatever the function throws.
    try {
        work->function();
    } catch (std::exception const& failure) {
        std::cerr << std::string("Uncaught threadpool task exception:\n  What: ") + one_line(failure.what()) +
                         "\n  Exception type: " + readable_type_name(typeid(failure).name()) + "\n";
    } catch (...) {
        std::type_info* type = abi::__cxa_current_exception_type();
        std::cerr << std::string(
                         "Uncaught threadpool task exception:\n  What: (not a std::exception)\n"
                         "  Exception type: ") +
                         (type != nullptr ? readable_type_name(type->name()) : std::string("unknown")) + "\n";
    }
    boost::shared_ptr<asyncore_state> state;
    state.swap(work->state);
    try {
        asyncore_state* loop = state.get();
        loop->run_on_main_thread(thread_task_deleter(loop, std::move(work)), "thread_task_deleter");
    } catch (std::exception const& failure) {
        std::cerr << std::string("Couldn't retire a threadpool task: ") + one_line(failure.what()) + "\n";
    }
}

}  // namespace

DWORD WINAPI thread_pool_task(LPVOID context) {
    thread_pool_work* work = static_cast<thread_pool_work*>(context);
    const boost::shared_ptr<pool_presence> presence = work->presence;
    run_and_retire(work);
    presence->leave();
    return 0;
}

asyncore_state::asyncore_state(boost::shared_ptr<logger_base> const& logger)
    : outstanding_(0),
      dispatcher_(logger),
      logger_(logger),
      port_(dispatcher_),
      wake_(dispatcher_),
      owner_lifespan_(nullptr),
      stopping_(false),
      pool_threads_(boost::make_shared<pool_presence>()) {
    if (!logger) throw std::invalid_argument("asyncore_state: no logger");
    SOUL_LOG(logger, soul::level::trace) << "CREATED ASYNCORE STATE\n";
}

asyncore_state::~asyncore_state() {
    to_flush_.clear();
    // Tasks are dropped while the dispatcher, the port and the logger still exist, since what a
    // task holds may want them when it goes.
    drop_scheduled_tasks();
    ready_.drop_all();
}

void asyncore_state::log_invalid_function(std::string const& name) {
    if (!soul::logs(logger_, soul::level::failure)) return;
    logger_->stream(soul::level::failure) << "add_task() received an invalid function object\n";
    logger_->stream(soul::level::failure) << "task will not be added to the task list\n";
    logger_->stream(soul::level::failure) << "task name = " << name << std::endl;
}

bool asyncore_state::process(unsigned long milliseconds) {
    return step(milliseconds);
}

bool asyncore_state::step(unsigned long milliseconds) {
    // Written between steps: out before this step waits.
    if (!to_flush_.empty()) flush_gathered_output();
    step_scope scope(this);
    bool served;
    try {
        served = process_one(milliseconds);
        if (!to_flush_.empty()) flush_gathered_output();
        // Transfers that finished as the step issued them (replies written at its end among
        // them) are delivered in the step, and what their delivery writes goes out too.
        if (port_.deliver_finished_at_once() && !to_flush_.empty()) flush_gathered_output();
        // Targets that left work for a turn after the others' get it now, and what they write
        // goes out with the step.
        if (port_.deliver_next_turns()) {
            served = true;
            if (!to_flush_.empty()) flush_gathered_output();
        }
    } catch (...) {
        // What the step wrote before it failed goes out all the same.
        if (!to_flush_.empty()) flush_gathered_output();
        throw;
    }
    return served;
}

bool asyncore_state::gathers_output() const {
    return stepping_on_this_thread == this;
}

void asyncore_state::flush_at_step_end(boost::shared_ptr<gathered_output> output) {
    to_flush_.push_back(std::move(output));
}

void asyncore_state::flush_gathered_output() {
    std::exception_ptr failure;
    // By index: a flush may register further output, which then goes out in this flush too.
    for (std::size_t i = 0; i < to_flush_.size(); ++i) {
        // One output that fails keeps none of the others from sending theirs.
        try {
            gathered_output& output = *to_flush_[i];
            output.flush_gathered();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    to_flush_.clear();
    if (failure) std::rethrow_exception(failure);
}

bool asyncore_state::process_one(unsigned long milliseconds) {
    // A target waiting for its next turn: the wait looks at what is ready but does not sleep.
    unsigned long limit = port_.has_next_turns() ? 0 : milliseconds;
    if (!scheduled_.empty()) {
        const unsigned long until_due = milliseconds_until(scheduled_.front().due);
        if (until_due == 0) {
            SOUL_LOG(logger_, soul::level::trace) << "Popped scheduled task queue." << std::endl;
            std::pop_heap(scheduled_.begin(), scheduled_.end(), due_later());
            scheduled_task task = std::move(scheduled_.back());
            scheduled_.pop_back();
            task.function();
            return true;
        }
        limit = std::min(until_due, limit);
    }
    if (!deadlines_.empty()) {
        const auto now = deadline_queue::clock::now();
        if (deadlines_.pass_one(now)) return true;
        // Rounded up: a wait that ended before the deadline would only wait again.
        const auto until_deadline = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.next_deadline() - now);
        limit = static_cast<unsigned long>(std::min<long long>(until_deadline.count(), limit));
    }
    posted_task* taken = ready_.take();
    // A wait with time to wait in is announced first, so that a post wakes it (a look without
    // waiting needs no wake-up); a task posted since the take above is run instead.
    if (taken == nullptr && limit != 0 && !ready_.about_to_wait()) taken = ready_.take();
    if (taken != nullptr) {
        const std::unique_ptr<posted_task, posted_task_deleter> task(taken);
        SOUL_LOG(logger_, soul::level::trace) << "Running task: " << task->name << "\n";
        task->run();
        return true;
    }
    if (limit == 0) return dispatcher_.process(0);
    struct awake_on_exit {
        thread_queue& queue;
        ~awake_on_exit() { queue.awake(); }
    } awake{ready_};
    return dispatcher_.process(limit);
}

void asyncore_state::run() {
    stopping_ = false;
    while (!stopping_) step(1000);
}

void asyncore_state::stop() {
    stopping_ = true;
}

void asyncore_state::notify() {
    SetEvent(wake_.get_handle());
}

bool asyncore_state::quit_signalled() const {
    return dispatcher_.quit_signalled();
}

void asyncore_state::run_on_main_thread(boost::function<void()> const& function, std::string const& name) {
    if (function.empty()) {
        log_invalid_function(name);
        return;
    }
    post(make_posted_task(function, name));
}

void asyncore_state::post(posted_task* task) noexcept {
    // Only a loop that announced its wait is woken: a running loop takes the task at its next
    // step, which saves the event's set and reset, and a step, per burst of posts.
    if (ready_.push(task)) SetEvent(wake_.get_handle());
}

void asyncore_state::schedule_task(boost::function<void()> const& function, std::string const& name,
                                   unsigned long milliseconds) {
    if (function.empty()) {
        log_invalid_function(name);
        return;
    }
    if (stopping_) {
        SOUL_LOG(logger_, soul::level::trace)
            << "Can't schedule task " << name << " to asyncore, it's shutting down." << std::endl;
        return;
    }
    scheduled_task task;
    task.name = name;
    task.function = function;
    task.due = xtime_now_plus_milliseconds(milliseconds);
    scheduled_.push_back(task);
    std::push_heap(scheduled_.begin(), scheduled_.end(), due_later());
    if (soul::logs(logger_, soul::level::trace)) {
        std::ostream& out = logger_->stream(soul::level::trace);
        out << "+++ ";
        write_timestamp(out, clock_.now(), 3, 100000);
        out << ": Scheduling task " << name << " to run at ";
        write_timestamp(out, task.due, 3, 100000);
        out << std::endl;
    }
    // No wake-up: this runs on the loop's thread, whose next step shortens its wait to the
    // earliest due time.
}

void asyncore_state::run_later_on_main_thread(boost::function<void()> const& function, std::string const& name,
                                              unsigned long milliseconds) {
    // Binds the state itself: the task runs only on a step of this state, which is then alive,
    // whereas the handle the caller used may be gone by then.
    void (asyncore_state::*schedule)(boost::function<void()> const&, std::string const&, unsigned long) =
        &asyncore_state::schedule_task;
    run_on_main_thread(boost::bind(schedule, this, function, name, milliseconds), "run_later_on_main_thread");
}

void asyncore_state::run_in_thread_pool(boost::function<void()> const& function) {
    if (stopping_) return;
    std::unique_ptr<thread_pool_work> work(new thread_pool_work{shared_from_this(), function, pool_threads_});
    pool_threads_->enter();
    if (!QueueUserWorkItem(&thread_pool_task, work.get(), 0)) {
        const DWORD error = GetLastError();
        pool_threads_->leave();
        throw osutil::win32::win32_error("run_in_thread_pool: QueueUserWorkItem", error);
    }
    work.release();
    ++outstanding_;
}

void asyncore_state::drop_scheduled_tasks() {
    std::vector<scheduled_task> dropped;
    dropped.swap(scheduled_);
}

namespace {

// Runs work(), logging at level 20 what it throws: the shutdown goes on.
template <class Work>
void logging_failures(boost::shared_ptr<logger_base> const& logger, Work work) {
    try {
        work();
    } catch (std::exception const& failure) {
        SOUL_LOG(logger, soul::level::failure)
            << "Exception while shutting down asyncore: " << one_line(failure.what()) << "\n";
    } catch (...) {
        SOUL_LOG(logger, soul::level::failure) << "Unknown exception while shutting down asyncore.\n";
    }
}

}  // namespace

void asyncore_state::shut_down_loop() noexcept {
    stopping_ = true;
    SOUL_LOG(logger_, soul::level::lifecycle) << "Shutting down asyncore.\n";
    // Output written since the last step still goes out, before the port refuses transfers.
    logging_failures(logger_, [this] { flush_gathered_output(); });
    port_.set_closing();
    port_.cancel_transfers();
    drop_scheduled_tasks();
    deadlines_.clear();
    std::size_t reported = 0;
    for (;;) {
        const std::size_t pending = port_.transfers_in_flight() + static_cast<std::size_t>(outstanding_);
        if (pending == 0) break;
        if (pending != reported) {
            reported = pending;
            SOUL_LOG(logger_, soul::level::lifecycle)
                << "Waiting for " << pending << " asynchronous operations to end.\n";
        }
        // A task or a completion that throws must not end the shutdown: the operations behind
        // it still have to end before the state may go.
        logging_failures(logger_, [this] { step(1000); });
    }
    // The retirements have run, but a pool thread may still be on its way out with a
    // reference to this state; once it is gone, the owner's reference can be the last one.
    pool_threads_->wait_until_gone();
    SOUL_LOG(logger_, soul::level::trace) << "All asynchronous operations have ended.\n";
    ready_.drop_all();
}

}  // namespace soul
