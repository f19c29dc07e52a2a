#include "soul/loop/asyncore_state.hpp"

#include <cxxabi.h>

#include <algorithm>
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
        --state_->outstanding;
        work_.reset();
    }

private:
    asyncore_state* state_;  // the task runs only on a step of this state, so the state lives
    boost::shared_ptr<thread_pool_work> work_;
};

namespace {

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
    : outstanding(0),
      dispatcher(logger),
      logger(logger),
      port(dispatcher),
      wake(dispatcher),
      owner_lifespan(nullptr),
      stopping(false),
      pool_threads(boost::make_shared<pool_presence>()) {
    if (!logger) throw std::invalid_argument("asyncore_state: no logger");
    SOUL_LOG(logger, soul::level::trace) << "CREATED ASYNCORE STATE\n";
}

asyncore_state::~asyncore_state() {
    // Tasks are dropped while the dispatcher, the port and the logger still exist, since what a
    // task holds may want them when it goes.
    drop_scheduled_tasks();
    ready.drop_all();
}

void asyncore_state::log_invalid_function(std::string const& name) {
    if (!soul::logs(logger, soul::level::failure)) return;
    logger->stream(soul::level::failure) << "add_task() received an invalid function object\n";
    logger->stream(soul::level::failure) << "task will not be added to the task list\n";
    logger->stream(soul::level::failure) << "task name = " << name << std::endl;
}

bool asyncore_state::process(unsigned long milliseconds) {
    return process_one(milliseconds);
}

bool asyncore_state::process_one(unsigned long milliseconds) {
    unsigned long limit = milliseconds;
    if (!scheduled.empty()) {
        const unsigned long until_due = milliseconds_until(scheduled.front().due);
        if (until_due == 0) {
            SOUL_LOG(logger, soul::level::trace) << "Popped scheduled task queue." << std::endl;
            std::pop_heap(scheduled.begin(), scheduled.end(), due_later());
            scheduled_task task = std::move(scheduled.back());
            scheduled.pop_back();
            task.function();
            return true;
        }
        limit = std::min(until_due, milliseconds);
    }
    posted_task* taken = ready.take();
    // A wait with time to wait in is announced first, so that a post wakes it (a look without
    // waiting needs no wake-up); a task posted since the take above is run instead.
    if (taken == nullptr && limit != 0 && !ready.about_to_wait()) taken = ready.take();
    if (taken != nullptr) {
        const std::unique_ptr<posted_task> task(taken);
        SOUL_LOG(logger, soul::level::trace) << "Running task: " << task->name << "\n";
        task->run();
        return true;
    }
    if (limit == 0) return dispatcher.process(0);
    struct awake_on_exit {
        thread_queue& queue;
        ~awake_on_exit() { queue.awake(); }
    } awake{ready};
    return dispatcher.process(limit);
}

void asyncore_state::run() {
    stopping = false;
    while (!stopping) process_one(1000);
}

void asyncore_state::stop() {
    stopping = true;
}

void asyncore_state::notify() {
    SetEvent(wake.get_handle());
}

bool asyncore_state::quit_signalled() const {
    return dispatcher.quit_signalled();
}

void asyncore_state::run_on_main_thread(boost::function<void()> const& function, std::string const& name) {
    if (function.empty()) {
        log_invalid_function(name);
        return;
    }
    post(new posted_function<boost::function<void()>>(function, name));
}

void asyncore_state::post(posted_task* task) noexcept {
    // Only a loop that announced its wait is woken: a running loop takes the task at its next
    // step, which saves the event's set and reset, and a step, per burst of posts.
    if (ready.push(task)) SetEvent(wake.get_handle());
}

void asyncore_state::schedule_task(boost::function<void()> const& function, std::string const& name,
                                   unsigned long milliseconds) {
    if (function.empty()) {
        log_invalid_function(name);
        return;
    }
    if (stopping) {
        SOUL_LOG(logger, soul::level::trace)
            << "Can't schedule task " << name << " to asyncore, it's shutting down." << std::endl;
        return;
    }
    scheduled_task task;
    task.name = name;
    task.function = function;
    task.due = xtime_now_plus_milliseconds(milliseconds);
    scheduled.push_back(task);
    std::push_heap(scheduled.begin(), scheduled.end(), due_later());
    if (soul::logs(logger, soul::level::trace)) {
        std::ostream& out = logger->stream(soul::level::trace);
        out << "+++ ";
        write_timestamp(out, clock.now(), 3, 100000);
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
    if (stopping) return;
    std::unique_ptr<thread_pool_work> work(new thread_pool_work{shared_from_this(), function, pool_threads});
    pool_threads->enter();
    if (!QueueUserWorkItem(&thread_pool_task, work.get(), 0)) {
        const DWORD error = GetLastError();
        pool_threads->leave();
        throw osutil::win32::win32_error("run_in_thread_pool: QueueUserWorkItem", error);
    }
    work.release();
    ++outstanding;
}

void asyncore_state::drop_scheduled_tasks() {
    std::vector<scheduled_task> dropped;
    dropped.swap(scheduled);
}

void asyncore_state::shut_down_loop() noexcept {
    stopping = true;
    SOUL_LOG(logger, soul::level::lifecycle) << "Shutting down asyncore.\n";
    port.set_closing();
    port.cancel_transfers();
    drop_scheduled_tasks();
    std::size_t reported = 0;
    for (;;) {
        const std::size_t pending = port.transfers_in_flight() + static_cast<std::size_t>(outstanding);
        if (pending == 0) break;
        if (pending != reported) {
            reported = pending;
            SOUL_LOG(logger, soul::level::lifecycle)
                << "Waiting for " << pending << " asynchronous operations to end.\n";
        }
        // A task or a completion that throws must not end the shutdown: the operations behind
        // it still have to end before the state may go.
        try {
            process_one(1000);
        } catch (std::exception const& failure) {
            SOUL_LOG(logger, soul::level::failure)
                << "Exception while shutting down asyncore: " << one_line(failure.what()) << "\n";
        } catch (...) {
            SOUL_LOG(logger, soul::level::failure) << "Unknown exception while shutting down asyncore.\n";
        }
    }
    // The retirements have run, but a pool thread may still be on its way out with a
    // reference to this state; once it is gone, the owner's reference can be the last one.
    pool_threads->wait_until_gone();
    SOUL_LOG(logger, soul::level::trace) << "All asynchronous operations have ended.\n";
    ready.drop_all();
}

}  // namespace soul
