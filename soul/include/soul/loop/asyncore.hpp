// soul::asyncore: a handle on an event loop. The handle made by the default or logger
// constructor owns the loop's state and shuts it down when destroyed; further handles share the
// state. run_on_main_thread, run_on_asyncore_thread, run_later_on_main_thread, notify,
// quit_signalled, gathers_output and stop may be called on any thread; everything else on the
// loop's thread.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "soul/loop/lifespan.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/loop/posted_task.hpp"
#include "soul/loop/task_serializer.hpp"

namespace soul {

class asyncore_state;
class completion_port_interface;
class deadline_queue;
class event_dispatcher;
class gathered_output;

class asyncore : public task_serializer, private boost::noncopyable {
public:
    // Owns a new state with the default logger.
    asyncore();
    // Owns a new state with the logger; logs "Constructing asyncore." at level 95.
    explicit asyncore(boost::shared_ptr<logger_base> logger);
    // A further handle on an existing state; it does not own it. std::invalid_argument for null.
    explicit asyncore(boost::shared_ptr<asyncore_state> state);
    // The owner shuts the state down and revokes its lifespan's nodes; any handle then lets go
    // of the state. Pool threads that did work for the loop hold none of it by then: when no
    // further handle holds the state, it has ended on the owner's thread when this returns.
    ~asyncore() override;

    // One step of the loop; false only when its wait timed out.
    bool process(unsigned long milliseconds);
    // Steps with a limit of 1000 ms until stop() (a stop() made before run() is forgotten).
    void run();
    void stop();
    void notify();
    bool quit_signalled() const;

    // True on the thread that runs a step of this loop, while it does: a connection's output
    // may then wait for the step's end and leave in one send with the step's other output.
    bool gathers_output() const;
    // Loop's thread: output's flush_gathered() is called once at the end of the current step
    // (or before the next step waits, when none runs). Register once per step.
    void flush_at_step_end(boost::shared_ptr<gathered_output> output);

    void run_on_main_thread(boost::function<void()> const& function, std::string const& name) override;
    // The same for any function object (a lambda, a bind expression, a std::function): the
    // queued task holds it in place, in a block that the posting thread reuses once the task
    // has run, so steady posting allocates nothing. An empty std::function or boost::function
    // is refused as above.
    template <class Function>
    void run_on_main_thread(Function&& function, std::string name);
    void run_on_asyncore_thread(boost::function<void()> const& function);
    void run_later(boost::function<void()> const& function, std::string const& name, unsigned long milliseconds);
    void run_later_on_main_thread(boost::function<void()> const& function, std::string const& name,
                                  unsigned long milliseconds);
    void run_in_thread_pool(boost::function<void()> const& function);

    // Runs work() on the Windows thread pool, then done(result) on the loop's thread under the
    // task name "after " + name. When either function is empty, logs "run_in_thread_pool()  -
    // invalid function objects" at level 20 and does nothing.
    template <class Work, class Done>
    void run_in_thread_pool(Work const& work, Done const& done, std::string const& name);

    // Loop's thread: what waits for a time on this loop (every handle of the loop gives the same).
    deadline_queue& deadlines();
    boost::shared_ptr<asyncore> get_shared_ptr();
    boost::weak_ptr<asyncore_state> get_weak_ptr();
    event_dispatcher& get_event_dispatcher();
    completion_port_interface& get_completion_port();
    boost::shared_ptr<logger_base> get_logger();
    // The owning handle's list; null once the owner has been destroyed.
    ::lifespan* get_lifespan();

private:
    // The pool side of the three-argument run_in_thread_pool: computes the result there and
    // queues the completion with it on the loop.
    template <class Result>
    struct result_job {
        boost::shared_ptr<asyncore> loop;
        boost::function<Result()> work;
        boost::function<void(Result)> done;
        std::string name;

        void operator()() const {
            Result result = work();
            loop->run_on_main_thread(boost::bind(done, result), "after " + name);
        }
    };

    void log_invalid_pool_functions();
    void log_invalid_function(std::string const& name);
    void post(posted_task* task) noexcept;

    bool owns_state_;
    boost::shared_ptr<asyncore_state> state_;
    ::lifespan lifespan_;
};

template <class Function>
void asyncore::run_on_main_thread(Function&& function, std::string name) {
    if (is_empty_function(function)) {
        log_invalid_function(name);
        return;
    }
    post(make_posted_task(std::forward<Function>(function), std::move(name)));
}

template <class Work, class Done>
void asyncore::run_in_thread_pool(Work const& work, Done const& done, std::string const& name) {
    typedef typename std::decay<decltype(std::declval<Work const&>()())>::type result_type;
    result_job<result_type> job{boost::shared_ptr<asyncore>(), work, done, name};
    if (job.work.empty() || job.done.empty()) {
        log_invalid_pool_functions();
        return;
    }
    job.loop = get_shared_ptr();
    run_in_thread_pool(boost::function<void()>(job));
}

}  // namespace soul
