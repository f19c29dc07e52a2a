// soul::asyncore_state: the shared state of one event loop: its timed and ready tasks, its
// deadline queue, the dispatcher with the completion port and the notify event, and the
// thread-pool work in flight. Posting (run_on_main_thread, notify, stop, quit_signalled) is for any thread;
// everything else is for the loop's thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/loop/completion_port.hpp"
#include "soul/loop/deadline_queue.hpp"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/loop/gathered_output.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/loop/notify_event.hpp"
#include "soul/loop/scheduled_task.hpp"
#include "soul/loop/thread_queue.hpp"
#include "soul/os/timer.hpp"
#include "soul/os/winsock_initializer.hpp"

class lifespan;

namespace soul {

class pool_presence;

class asyncore_state : public boost::enable_shared_from_this<asyncore_state>, private boost::noncopyable {
public:
    // Starts Windows Sockets, calibrates the timer and builds the dispatcher, the completion
    // port (first waitable object) and the notify event (second). Held by boost::shared_ptr.
    explicit asyncore_state(boost::shared_ptr<logger_base> const& logger);
    // Tasks still queued or scheduled are dropped unrun.
    ~asyncore_state();

    // One step: one due timed task, else one waiter of the deadline queue whose time has come,
    // else one ready task, else one wait of at most the limit (shortened to the next due time or
    // deadline; none while a transfer target waits for its next turn, which it gets at the
    // step's end). False only when that wait timed out and no turn was given. Exceptions of the
    // task, the waiter or the served object pass to the caller. Output gathered during the step
    // is sent at its end, also when it ends by an exception; output registered between steps is
    // sent before the step waits.
    bool process(unsigned long milliseconds);
    // Clears stop, then steps with a limit of 1000 ms until stop is set.
    void run();
    void stop();
    void notify();
    bool quit_signalled() const;

    // True on the thread that runs a step of this loop, while it does: output made now may be
    // gathered for the step's end. False on other threads and between steps.
    bool gathers_output() const;
    // Loop's thread: output's flush_gathered() is called at the end of the current step (or
    // before the next one waits, when no step runs). The caller registers once per step.
    void flush_at_step_end(boost::shared_ptr<gathered_output> output);

    // Any thread: queues the function for the loop's thread, waking the loop when it waits. An
    // empty function is refused with a level-20 log.
    void run_on_main_thread(boost::function<void()> const& function, std::string const& name);
    // Any thread: queues the task (the state owns it from now on) and wakes the loop when it
    // waits; a loop that is running takes it at its next step without a wake-up.
    void post(posted_task* task) noexcept;
    // Any thread: the refusal of an empty function, logged at level 20.
    void log_invalid_function(std::string const& name);
    // Loop's thread: schedules the function to run once the milliseconds have passed (wall
    // clock). Refused with a log when empty or when stop is set.
    void schedule_task(boost::function<void()> const& function, std::string const& name, unsigned long milliseconds);
    // Any thread: queues a task that calls schedule_task on this state.
    void run_later_on_main_thread(boost::function<void()> const& function, std::string const& name,
                                  unsigned long milliseconds);
    // Loop's thread: runs the function on the Windows thread pool, unless stop is set.
    void run_in_thread_pool(boost::function<void()> const& function);

    // Run by the owning handle: refuses new work, cancels transfers in flight, drops timed
    // tasks and the deadline queue's waiters, steps the loop until the transfers and the pool
    // work have ended, waits until no pool thread holds anything of that work any more (the
    // state included), then drops the ready tasks. Exceptions of the steps are logged at level 20; nothing leaves.
    void shut_down_loop() noexcept;

    // Loop's thread: what waits for a time on this loop; a step calls the earliest waiter whose
    // time has come, as it runs a due timed task.
    deadline_queue& deadlines() { return deadlines_; }
    event_dispatcher& get_event_dispatcher() { return dispatcher_; }
    completion_port& get_completion_port() { return port_; }
    boost::shared_ptr<logger_base> get_logger() const { return logger_; }
    ::lifespan* get_lifespan() const { return owner_lifespan_; }
    void set_lifespan(::lifespan* list) { owner_lifespan_ = list; }

private:
    friend class thread_task_deleter;

    // process(), as run() and the shutdown use it.
    bool step(unsigned long milliseconds);
    bool process_one(unsigned long milliseconds);
    // Calls flush_gathered() of every registered output, in the order they registered, and
    // forgets them; the first exception one of them threw passes on once all have been called.
    void flush_gathered_output();
    void drop_scheduled_tasks();

    net::winsock_initializer winsock_;
    std::vector<scheduled_task> scheduled_;  // a heap, earliest due time on top
    deadline_queue deadlines_;
    timer clock_;
    thread_queue ready_;
    int outstanding_;  // pool work queued and not yet retired; loop's thread only
    event_dispatcher dispatcher_;
    boost::shared_ptr<logger_base> logger_;
    completion_port port_;
    notify_event wake_;
    ::lifespan* owner_lifespan_;  // the owning handle's list; null once the owner is gone
    std::atomic<bool> stopping_;
    // Outputs to flush at the end of the current step, in the order they registered.
    std::vector<boost::shared_ptr<gathered_output>> to_flush_;
    boost::shared_ptr<pool_presence> pool_threads_;  // the pool threads that hold work of this state
};

}  // namespace soul
