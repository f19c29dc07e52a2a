#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "net/net_test_support.hpp"
#include "support/captured_stream.hpp"
#include "support/loop_stepping.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/asyncore_state.hpp"
#include "soul/loop/deadline_queue.hpp"
#include "soul/loop/gathered_output.hpp"
#include "soul/loop/lifespan.hpp"
#include "soul/os/win32_error.hpp"

namespace data = boost::unit_test::data;

namespace {

// "YYYY-MM-DDTHH:MM:SS," with three or four digits of the fraction and "Z".
bool is_timestamp(std::string const& text) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd,ddd";
    if (text.size() < shape.size() + 1 || text.size() > shape.size() + 2 || text.back() != 'Z') return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const char expected = i < shape.size() ? shape[i] : 'd';
        if (expected == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != expected) return false;
    }
    return true;
}

// A waiter of the loop's deadline queue that notes its name where the tasks note theirs.
struct recording_waiter : soul::deadline_waiter {
    recording_waiter(std::vector<std::string>& ran, std::string name) : ran(ran), name(std::move(name)) {}
    void deadline_passed() override { ran.push_back(name); }
    std::vector<std::string>& ran;
    std::string name;
};

struct loop_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>();
    soul::asyncore loop{boost::shared_ptr<soul::logger_base>(logger)};
    std::vector<std::string> ran;
    // Destroyed before the loop, as a loop's waiters are.
    std::vector<std::unique_ptr<recording_waiter>> waiters;

    boost::function<void()> record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
    // A new waiter that waits in the loop's deadline queue for now and the milliseconds.
    recording_waiter& wait(std::string name, long milliseconds) {
        waiters.emplace_back(new recording_waiter(ran, std::move(name)));
        loop.deadlines().wait(*waiters.back(),
                              soul::deadline_queue::clock::now() + std::chrono::milliseconds(milliseconds));
        return *waiters.back();
    }
};

// Ends a wait that should have ended by itself: after the time, notes the failure and wakes
// the loop, so a broken wake-up fails the test instead of hanging it.
class watchdog {
public:
    watchdog(soul::asyncore& loop, int seconds)
        : thread_([this, &loop, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  fired = true;
                  loop.stop();
                  loop.notify();
              }
          }) {}
    ~watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    std::atomic<bool> fired{false};

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

// One row of the step-order table: what is queued before stepping, and what each step runs
// ("-" for a step that runs none of the test's tasks) until process(0) reports an idle wait.
struct step_case {
    std::string name;
    std::function<void(loop_fixture&)> setup;
    std::vector<std::string> steps;
};

std::ostream& operator<<(std::ostream& out, step_case const& c) {
    return out << c.name;
}

const step_case step_cases[] = {
    {"nothing queued: the first step is an idle wait", [](loop_fixture&) {}, {}},
    // Posted while the loop runs (here: on its own thread), they need no wake-up: after them the
    // loop is idle at once.
    {"ready tasks run one per step, in order, and wake nobody",
     [](loop_fixture& f) {
         f.loop.run_on_main_thread(f.record("A"), "A");
         f.loop.run_on_main_thread(f.record("B"), "B");
     },
     {"A", "B"}},
    {"a due timed task goes before ready tasks",
     [](loop_fixture& f) {
         f.loop.run_on_main_thread(f.record("A"), "A");
         f.loop.run_later(f.record("C"), "C", 0);
     },
     {"C", "A"}},
    {"a timed task that is not due lets ready tasks run and the loop wait",
     [](loop_fixture& f) {
         f.loop.run_later(f.record("D"), "D", 60000);
         f.loop.run_on_main_thread(f.record("A"), "A");
     },
     {"A"}},
    // Timed tasks are scheduled on the loop's thread, which needs no wake-up for them either.
    {"run_later_on_main_thread with 0 ms: its wrapper runs, then the task before ready ones",
     [](loop_fixture& f) {
         f.loop.run_later_on_main_thread(f.record("C"), "C", 0);
         f.loop.run_on_main_thread(f.record("A"), "A");
     },
     {"-", "C", "A"}},
    {"timed tasks come out earliest first",
     [](loop_fixture& f) {
         f.loop.run_later(f.record("late"), "late", 0);
         f.loop.run_later(f.record("later"), "later", 60000);
         f.loop.run_later(f.record("soon"), "soon", 0);
     },
     // Equal due times keep no order; "late" and "soon" are both due at once.
     {"*", "*"}},
    // The deadline queue: one waiter per step, earliest first, after a due timed task and before
    // ready tasks.
    {"deadlines that have come are taken one per step, earliest first, between timed and ready tasks",
     [](loop_fixture& f) {
         f.loop.run_on_main_thread(f.record("A"), "A");
         f.wait("second", 0);
         f.wait("first", -10);
         f.wait("not yet", 60000);
         f.loop.run_later(f.record("C"), "C", 0);
     },
     {"C", "first", "second", "A"}},
    {"a waiter that waits again waits for the new time only",
     [](loop_fixture& f) {
         f.loop.deadlines().wait(f.wait("moved on", 0), soul::deadline_queue::clock::now() + std::chrono::minutes(1));
         f.loop.deadlines().wait(f.wait("moved back", 60000), soul::deadline_queue::clock::now());
     },
     {"moved back"}},
    {"a waiter that stops waiting or is destroyed leaves nothing behind",
     [](loop_fixture& f) {
         f.wait("stopped", 0).stop_waiting();
         f.wait("destroyed", 0);
         f.waiters.pop_back();
         f.wait("kept", 0);
     },
     {"kept"}},
};

}  // namespace

BOOST_DATA_TEST_CASE(step_order, data::make(step_cases), c) {
    loop_fixture f;
    c.setup(f);
    std::vector<std::string> steps;
    for (int i = 0; i < 10; ++i) {
        const std::size_t before = f.ran.size();
        if (!f.loop.process(0)) break;
        BOOST_REQUIRE_LE(f.ran.size(), before + 1);  // one task per step
        steps.push_back(f.ran.size() == before ? "-" : f.ran.back());
    }
    BOOST_REQUIRE_EQUAL(steps.size(), c.steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (c.steps[i] != "*") BOOST_CHECK_EQUAL(steps[i], c.steps[i]);
}

namespace {

// A step whose wait is this long, given work left for it, must end well before the wait would:
// within the bound, which a loaded machine keeps too.
const unsigned long long_wait_ms = 20000;
const long prompt_ms = 5000;

// One row of the wake-up table: what a step leaves for the next (set up in a posted task, so on
// the loop's thread within a step, where no wake-up is sent), and the tasks the next steps, each
// given a long wait, run. A timed task due a little later shortens the wait to its due time, and
// no sooner (a wait may end just before the due time; the step after it runs the task).
struct wake_case {
    std::string name;
    std::function<void(loop_fixture&)> leave;
    std::vector<std::string> tasks;
    int steps;         // at most this many steps
    long earliest_ms;  // the steps together take at least this long
};

std::ostream& operator<<(std::ostream& out, wake_case const& c) {
    return out << c.name;
}

const wake_case wake_cases[] = {
    {"a task posted by a task", [](loop_fixture& f) { f.loop.run_on_main_thread(f.record("A"), "A"); }, {"A"}, 1, 0},
    {"a timed task due at once", [](loop_fixture& f) { f.loop.run_later(f.record("C"), "C", 0); }, {"C"}, 1, 0},
    {"a timed task due soon", [](loop_fixture& f) { f.loop.run_later(f.record("S"), "S", 300); }, {"S"}, 2, 250},
    // Its wrapper runs in the first step and schedules the task, which the second runs.
    {"run_later_on_main_thread with 0 ms",
     [](loop_fixture& f) { f.loop.run_later_on_main_thread(f.record("C"), "C", 0); },
     {"C"},
     2,
     0},
    {"notify", [](loop_fixture& f) { f.loop.notify(); }, {}, 1, 0},
    {"a deadline soon", [](loop_fixture& f) { f.wait("W", 300); }, {"W"}, 2, 250},
};

}  // namespace

BOOST_DATA_TEST_CASE(a_step_given_a_long_wait_ends_early_for_work_left_to_it, data::make(wake_cases), c) {
    loop_fixture f;
    f.loop.run_on_main_thread([&f, &c] { c.leave(f); }, "leave work");
    BOOST_REQUIRE(f.loop.process(0));
    BOOST_REQUIRE(f.ran.empty());
    const auto start = std::chrono::steady_clock::now();
    int steps = 0;
    bool served = false;
    while (steps < c.steps && (f.ran != c.tasks || !served)) {
        served = f.loop.process(long_wait_ms) || served;
        ++steps;
    }
    const long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    BOOST_TEST(f.ran == c.tasks, boost::test_tools::per_element());
    BOOST_TEST(served);
    BOOST_TEST(took < prompt_ms);
    BOOST_TEST(took >= c.earliest_ms);
}

// With nothing to do, a step waits out its time: a loop that did not wait would spin.
BOOST_FIXTURE_TEST_CASE(a_step_with_nothing_to_do_waits_its_time, loop_fixture) {
    const auto start = std::chrono::steady_clock::now();
    BOOST_TEST(!loop.process(300));
    const long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    BOOST_TEST(took >= 250);
    BOOST_TEST(ran.empty());
}

BOOST_FIXTURE_TEST_CASE(step_trace_lines, loop_fixture) {
    loop.run_later(record("C"), "C", 0);
    loop.run_on_main_thread(record("A"), "A");
    BOOST_CHECK(loop.process(0));
    BOOST_CHECK(loop.process(0));
    const std::string trace = logger->text(95);
    BOOST_CHECK_EQUAL(logger->count(95, ": Scheduling task C to run at "), 1);
    // "+++ " time ": Scheduling task C to run at " time, each time in the log timestamp form.
    const std::size_t start = trace.find("+++ ");
    BOOST_REQUIRE_NE(start, std::string::npos);
    const std::size_t end = trace.find('\n', start);
    const std::string line = trace.substr(start + 4, end - start - 4);
    const std::string middle = ": Scheduling task C to run at ";
    const std::size_t at = line.find(middle);
    BOOST_REQUIRE_NE(at, std::string::npos);
    BOOST_CHECK(is_timestamp(line.substr(0, at)));
    BOOST_CHECK(is_timestamp(line.substr(at + middle.size())));
    BOOST_CHECK(trace.find("Popped scheduled task queue.\n") < trace.find("Running task: A\n"));
    BOOST_CHECK_EQUAL(logger->count(95, "Running task: A\n"), 1);
}

BOOST_FIXTURE_TEST_CASE(task_posted_from_another_thread_ends_an_unbounded_wait, loop_fixture) {
    watchdog guard(loop, 30);
    std::atomic<bool> ran_task{false};
    std::thread poster([this, &ran_task] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop.run_on_main_thread([&ran_task] { ran_task = true; }, "from another thread");
    });
    // The first step is woken by the notify event; the task runs at the latest in the second.
    for (int i = 0; i < 2 && !ran_task; ++i) loop.process(INFINITE);
    poster.join();
    BOOST_CHECK(!guard.fired);
    BOOST_CHECK(ran_task);
}

// Posts from several threads, each post strictly after the one before it (the threads take
// turns): the loop runs them in that order, while it runs and waits between them.
BOOST_FIXTURE_TEST_CASE(tasks_posted_by_several_threads_run_in_the_order_posted, loop_fixture) {
    watchdog guard(loop, 60);
    const int threads = 4;
    const int posts = 2000;
    std::atomic<int> turn{0};
    std::vector<int> order;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int n = t; n < posts; n += threads) {
                while (turn.load() != n) std::this_thread::yield();
                loop.run_on_main_thread([&order, n] { order.push_back(n); }, "in turn");
                turn.store(n + 1);
            }
        });
    while (order.size() < static_cast<std::size_t>(posts) && !guard.fired) loop.process(INFINITE);
    for (std::thread& poster : posters) poster.join();
    BOOST_CHECK(!guard.fired);
    BOOST_REQUIRE_EQUAL(order.size(), static_cast<std::size_t>(posts));
    for (int n = 0; n < posts; ++n)
        if (order[n] != n) BOOST_FAIL("task " << order[n] << " ran in place " << n);
}

// Each post comes when the loop has run the one before and is on its way into its wait, or in
// it: none of them may leave the loop waiting with a task queued. The poster watches the count
// of tasks run without blocking, then waits a little longer each time, so that its posts fall
// at every point of the loop's way into the wait. The loop waits without a limit, so a lost
// wake-up hangs it until the watchdog ends the test as failed.
BOOST_FIXTURE_TEST_CASE(no_post_is_missed_by_a_loop_going_to_sleep, loop_fixture) {
    watchdog guard(loop, 30);
    const int posts = 10000;
    std::atomic<int> ran_count{0};
    std::atomic<int> pace{0};
    std::thread poster([&] {
        for (int n = 0; n < posts; ++n) {
            for (long spin = 0; ran_count.load() != n; ++spin) {
                if (guard.fired) return;
                if (spin % 4096 == 4095) std::this_thread::yield();
            }
            for (int delay = (n * 37) % 400; delay > 0; --delay) pace.store(delay, std::memory_order_relaxed);
            loop.run_on_main_thread([&ran_count] { ++ran_count; }, "one at a time");
        }
    });
    while (ran_count < posts && !guard.fired) loop.process(INFINITE);
    poster.join();
    BOOST_CHECK(!guard.fired);
    BOOST_CHECK_EQUAL(ran_count.load(), posts);
}

namespace {

// Counts the tasks that ran and the tasks that were destroyed, run or not.
struct task_tally {
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
};

void note_in(std::vector<std::string>* list, std::string const& text) {
    list->push_back(text);
}

class tallied_task {
public:
    explicit tallied_task(task_tally& tally) : tally_(tally), counted_(true) {}
    tallied_task(tallied_task const& other) : tally_(other.tally_), counted_(true) {}
    tallied_task(tallied_task&& other) noexcept : tally_(other.tally_), counted_(true) { other.counted_ = false; }
    tallied_task& operator=(tallied_task const&) = delete;
    ~tallied_task() {
        if (counted_) ++tally_.destroyed;
    }
    void operator()() const { ++tally_.ran; }

private:
    task_tally& tally_;
    bool counted_;  // false once moved from
};

}  // namespace

// A thread posts while the loop runs, is stopped by one of the tasks, and is run again: no task
// is lost, and the tasks still queued when the owner ends are dropped unrun and destroyed.
BOOST_AUTO_TEST_CASE(posts_while_the_loop_stops_are_kept_and_dropped_at_the_end) {
    task_tally tally;
    const int posts = 20000;
    int ran_after_stop = 0;
    {
        soul::asyncore loop;
        watchdog guard(loop, 60);
        std::atomic<int> posted{0};
        std::thread poster([&] {
            for (int n = 0; n < posts; ++n) {
                if (n == posts / 4 || n == posts / 2) loop.run_on_main_thread([&loop] { loop.stop(); }, "stop");
                loop.run_on_main_thread(tallied_task(tally), "tallied");
                ++posted;
            }
        });
        loop.run();  // until the first stop task
        const int at_first_stop = tally.ran;
        BOOST_CHECK_LT(at_first_stop, posts);
        loop.run();  // until the second
        ran_after_stop = tally.ran - at_first_stop;
        poster.join();
        BOOST_CHECK(!guard.fired);
        // What is queued now stays queued until the loop ends.
        for (int i = 0; i < 10 && tally.ran < posts; ++i) loop.process(0);
    }
    BOOST_CHECK_GT(ran_after_stop, 0);
    BOOST_CHECK_LE(tally.ran.load(), posts);
    // Every task ended exactly once: run and destroyed, or dropped at the end and destroyed.
    BOOST_CHECK_EQUAL(tally.destroyed.load(), posts);
}

// The queue's own nodes hold any function object; an empty std::function is refused as an
// empty boost::function is.
BOOST_FIXTURE_TEST_CASE(posted_function_objects_of_every_kind_run, loop_fixture) {
    std::function<void()> empty;
    loop.run_on_main_thread(empty, "empty std::function");
    BOOST_CHECK_EQUAL(logger->count(20, "task name = empty std::function\n"), 1);
    std::function<void()> standard = [this] { ran.push_back("std::function"); };
    loop.run_on_main_thread(standard, "std");
    loop.run_on_main_thread(boost::bind(note_in, &ran, std::string("bind")), "bind");
    auto moved_only = std::make_unique<std::string>("move-only lambda");
    loop.run_on_main_thread([this, text = std::move(moved_only)] { ran.push_back(*text); }, "move-only");
    while (loop.process(0)) {}
    BOOST_REQUIRE_EQUAL(ran.size(), 3u);
    BOOST_CHECK_EQUAL(ran[0], "std::function");
    BOOST_CHECK_EQUAL(ran[1], "bind");
    BOOST_CHECK_EQUAL(ran[2], "move-only lambda");
    BOOST_CHECK(standard);  // posted as a copy
}

BOOST_FIXTURE_TEST_CASE(run_later_on_main_thread_counts_from_its_wrapper, loop_fixture) {
    const auto posted = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran_at;
    std::thread poster([this, &ran_at] {
        loop.run_later_on_main_thread([&ran_at] { ran_at = std::chrono::steady_clock::now(); }, "timed", 200);
    });
    poster.join();
    BOOST_REQUIRE(loop_stepping::step_until(loop, [&] { return ran_at != std::chrono::steady_clock::time_point(); }));
    // Due times are rounded to the millisecond; never noticeably early.
    BOOST_CHECK_GE(std::chrono::duration_cast<std::chrono::milliseconds>(ran_at - posted).count(), 195);
    BOOST_CHECK_EQUAL(logger->count(95, "Running task: run_later_on_main_thread\n"), 1);
}

BOOST_FIXTURE_TEST_CASE(run_later_on_main_thread_outlives_the_handle_it_was_called_on, loop_fixture) {
    loop.get_shared_ptr()->run_later_on_main_thread(record("C"), "C", 0);  // the handle is gone at once
    BOOST_REQUIRE(loop_stepping::step_until(loop, [&] { return !ran.empty(); }));
    BOOST_CHECK_EQUAL(ran[0], "C");
}

// Empty functions are refused by both ways of queueing with the same three lines.
BOOST_DATA_TEST_CASE(empty_functions_are_refused, data::make({0, 1, 2}), way) {
    loop_fixture f;
    boost::function<void()> empty;
    if (way == 0) f.loop.run_on_main_thread(empty, "nothing");
    if (way == 1) f.loop.run_later(empty, "nothing", 0);
    if (way == 2) f.loop.run_on_asyncore_thread(empty);
    const std::string name = way == 2 ? "asyncore run_on_asyncore_thread" : "nothing";
    BOOST_CHECK_EQUAL(f.logger->text(20),
                      "add_task() received an invalid function object\n"
                      "task will not be added to the task list\n"
                      "task name = " +
                          name + "\n");
    BOOST_CHECK(!f.loop.process(0));  // nothing queued, nobody woken
}

BOOST_AUTO_TEST_CASE(stop_refuses_timed_and_pool_work) {
    auto logger = boost::make_shared<recording_logger>();
    std::atomic<bool> pool_ran{false};
    {
        soul::asyncore loop{boost::shared_ptr<soul::logger_base>(logger)};
        bool timed_ran = false;
        loop.stop();
        loop.run_later([&timed_ran] { timed_ran = true; }, "X", 0);
        loop.run_in_thread_pool([&pool_ran] { pool_ran = true; });
        BOOST_CHECK_EQUAL(
            logger->text(95).find("Can't schedule task X to asyncore, it's shutting down.\n") != std::string::npos,
            true);
        BOOST_CHECK(!loop.process(0));
        BOOST_CHECK(!timed_ran);
    }
    // Work that had been queued would have been waited for by the shutdown.
    BOOST_CHECK_EQUAL(logger->count(80, "Waiting for"), 0);
    BOOST_CHECK(!pool_ran);
}

BOOST_FIXTURE_TEST_CASE(run_clears_an_earlier_stop, loop_fixture) {
    watchdog guard(loop, 30);
    loop.stop();
    loop.run_on_main_thread(record("A"), "A");
    loop.run_on_main_thread([this] { loop.stop(); }, "stop");
    loop.run();
    BOOST_CHECK(!guard.fired);
    BOOST_CHECK_EQUAL(ran.size(), 1u);
    // After stop(), timed work is refused again until the next run().
    loop.run_later(record("late"), "late", 0);
    BOOST_CHECK_EQUAL(logger->count(95, "Can't schedule task late to asyncore, it's shutting down."), 1);
}

BOOST_FIXTURE_TEST_CASE(stop_from_another_thread_ends_run, loop_fixture) {
    watchdog guard(loop, 30);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop.stop();
    });
    loop.run();
    stopper.join();
    BOOST_CHECK(!guard.fired);
}

BOOST_AUTO_TEST_CASE(shutdown_waits_for_pool_work_and_drops_what_is_left) {
    auto logger = boost::make_shared<recording_logger>();
    std::atomic<bool> work_done{false};
    bool timed_ran = false;
    bool late_ran = false;
    bool first_ran = false;
    {
        soul::asyncore loop{boost::shared_ptr<soul::logger_base>(logger)};
        loop.run_later([&timed_ran] { timed_ran = true; }, "timed", 0);
        soul::asyncore* core = &loop;
        boost::weak_ptr<soul::asyncore_state> state = loop.get_weak_ptr();
        loop.run_in_thread_pool([&, core, state] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            work_done = true;
            // Queued ahead of the work's retirement. Once the pool thread has let go of the
            // state, the retirement is queued too, and a task queued now comes behind it.
            core->run_on_main_thread(
                [&, core, state] {
                    first_ran = true;
                    for (int i = 0; i < 1000 && state.use_count() > 1; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    core->run_on_main_thread([&late_ran] { late_ran = true; }, "late");
                },
                "first");
        });
    }
    BOOST_CHECK(work_done);
    BOOST_CHECK(first_ran);
    BOOST_CHECK(!late_ran);
    BOOST_CHECK(!timed_ran);
    BOOST_CHECK_EQUAL(logger->count(80, "Shutting down asyncore.\n"), 1);
    BOOST_CHECK_EQUAL(logger->count(80, "Waiting for 1 asynchronous operations to end.\n"), 1);
    BOOST_CHECK_EQUAL(logger->count(80, "Waiting for"), 1);
    BOOST_CHECK_EQUAL(logger->count(95, "All asynchronous operations have ended.\n"), 1);
    BOOST_CHECK_EQUAL(logger->count(95, "Running task: thread_task_deleter\n"), 1);
}

BOOST_AUTO_TEST_CASE(exceptions_of_tasks_during_shutdown_are_logged_and_the_wait_goes_on) {
    auto logger = boost::make_shared<recording_logger>();
    std::atomic<bool> work_done{false};
    {
        soul::asyncore loop{boost::shared_ptr<soul::logger_base>(logger)};
        soul::asyncore* core = &loop;
        loop.run_in_thread_pool([&, core] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            core->run_on_main_thread([] { throw std::runtime_error("task failed"); }, "thrower");
            core->run_on_main_thread([] { throw 7; }, "odd thrower");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            work_done = true;
        });
    }  // the destructor must neither throw nor end before the work
    BOOST_CHECK(work_done);
    BOOST_CHECK_EQUAL(logger->count(20, "Exception while shutting down asyncore: task failed\n"), 1);
    BOOST_CHECK_EQUAL(logger->count(20, "Unknown exception while shutting down asyncore.\n"), 1);
}

BOOST_AUTO_TEST_CASE(task_exceptions_reach_the_caller_of_process) {
    soul::asyncore loop;
    bool after = false;
    loop.run_on_main_thread([] { throw std::runtime_error("boom"); }, "thrower");
    loop.run_on_main_thread([&after] { after = true; }, "after");
    BOOST_CHECK_THROW(loop.process(0), std::runtime_error);
    BOOST_CHECK(loop.process(0));  // the failed task was removed; the next one runs
    BOOST_CHECK(after);
}

namespace {

struct odd_failure {};

}  // namespace

BOOST_AUTO_TEST_CASE(pool_work_exceptions_are_reported_and_caught) {
    captured_stream error(std::cerr);
    std::atomic<bool> later_work_ran{false};
    {
        soul::asyncore loop;
        loop.run_in_thread_pool([] { throw std::runtime_error("boom"); });
        loop.run_in_thread_pool([] { throw odd_failure(); });
        loop.run_in_thread_pool([&later_work_ran] { later_work_ran = true; });
    }  // shutdown waits for all three: each was retired although two threw
    const std::string text = error.text();
    BOOST_CHECK(later_work_ran);
    BOOST_CHECK_NE(
        text.find("Uncaught threadpool task exception:\n  What: boom\n  Exception type: std::runtime_error\n"),
        std::string::npos);
    BOOST_CHECK_NE(text.find("Exception type: (anonymous namespace)::odd_failure\n"), std::string::npos);
}

// The system's error texts end with their own CR LF. A log line that holds one is still one
// record, and the pool's report of an exception holds no stray line end either.
BOOST_AUTO_TEST_CASE(error_texts_inside_log_lines_bring_no_line_end_of_their_own) {
    const std::string denied = "Couldn't do it: (0x00000005) Access is denied.";
    auto logger = boost::make_shared<recording_logger>();
    captured_stream error(std::cerr);
    {
        soul::asyncore loop{boost::shared_ptr<soul::logger_base>(logger)};
        soul::asyncore* core = &loop;
        loop.run_in_thread_pool([core] {
            core->run_on_main_thread(
                [] { throw soul::osutil::win32::win32_error("Couldn't do it", ERROR_ACCESS_DENIED); }, "thrower");
            throw soul::osutil::win32::win32_error("Couldn't do it", ERROR_ACCESS_DENIED);
        });
    }  // the thrower runs while the loop shuts down
    BOOST_CHECK_EQUAL(logger->count(20, "Exception while shutting down asyncore: " + denied), 1);
    for (recording_logger::record const& r : logger->records())
        BOOST_CHECK_MESSAGE(!r.text.empty() && r.text.back() != '\r', "record: " << r.text);
    BOOST_CHECK_NE(error.text().find("  What: " + denied + "\n  Exception type: soul::osutil::win32::win32_error\n"),
                   std::string::npos);
}

BOOST_FIXTURE_TEST_CASE(pool_work_with_a_result_completes_on_the_loop, loop_fixture) {
    const std::thread::id loop_thread = std::this_thread::get_id();
    std::thread::id work_thread;
    std::thread::id done_thread;
    int result = 0;
    loop.run_in_thread_pool(
        [&work_thread] {
            work_thread = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            done_thread = std::this_thread::get_id();
            result = value;
        },
        "answer");
    BOOST_REQUIRE(loop_stepping::step_until(loop, [&] { return result != 0; }));
    BOOST_CHECK_EQUAL(result, 42);
    BOOST_CHECK(done_thread == loop_thread);
    BOOST_CHECK(work_thread != loop_thread);
    BOOST_CHECK_EQUAL(logger->count(95, "Running task: after answer\n"), 1);
}

BOOST_DATA_TEST_CASE(pool_work_with_a_missing_function_is_refused, data::make({0, 1}), missing) {
    loop_fixture f;
    boost::function<int()> work = [] { return 1; };
    boost::function<void(int)> done = [](int) {};
    if (missing == 0) work.clear();
    if (missing == 1) done.clear();
    f.loop.run_in_thread_pool(work, done, "nothing");
    BOOST_CHECK_EQUAL(f.logger->text(20), "run_in_thread_pool()  - invalid function objects\n");
    BOOST_CHECK(!f.loop.process(0));
}

namespace {

// A node that notes when it is revoked, linked at the front of a list as the revocable
// pointers of the system's programs are, and unlinked by its destructor.
class noted_node : public revocable_node {
public:
    noted_node(std::string name, std::vector<std::string>& revocations)
        : name_(std::move(name)), revocations_(revocations) {}
    ~noted_node() override { unlink(); }

    void link_into(revocable_head* head, void* guarded) {
        unlink();
        target = guarded;
        back = head;
        first = head->first;
        head->first = this;
        if (first != nullptr) first->back = this;
    }
    void unlink() {
        if (back != nullptr) {
            back->first = first;
            if (first != nullptr) first->back = back;
        }
        first = nullptr;
        back = nullptr;
        target = nullptr;
    }
    void revoked() override { revocations_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& revocations_;
};

}  // namespace

BOOST_AUTO_TEST_CASE(owner_revokes_its_lifespan_front_first) {
    std::vector<std::string> revocations;
    noted_node a("a", revocations), b("b", revocations), c("c", revocations);
    {
        soul::asyncore loop;
        BOOST_REQUIRE(loop.get_lifespan() != nullptr);
        a.link_into(loop.get_lifespan(), &loop);
        {
            noted_node gone("gone", revocations);
            gone.link_into(loop.get_lifespan(), &loop);
            b.link_into(loop.get_lifespan(), &loop);
        }  // leaves the list from its middle
        c.link_into(loop.get_lifespan(), &loop);
        c.link_into(loop.get_lifespan(), &loop);  // linking again does not link it twice
        BOOST_CHECK(loop.get_shared_ptr()->get_lifespan() == loop.get_lifespan());
    }
    BOOST_REQUIRE_EQUAL(revocations.size(), 3u);
    BOOST_CHECK_EQUAL(revocations[0], "c");
    BOOST_CHECK_EQUAL(revocations[1], "b");
    BOOST_CHECK_EQUAL(revocations[2], "a");
    for (noted_node* node : {&a, &b, &c}) {
        BOOST_CHECK(node->target == nullptr);
        BOOST_CHECK(node->first == nullptr);
        BOOST_CHECK(node->back == nullptr);
    }
}

namespace {

// Notes the thread on which the last reference to it went, which is where the state that
// holds it ended.
class farewell_logger : public soul::logger_base {
public:
    explicit farewell_logger(std::atomic<bool>& ended, std::thread::id& thread) : ended_(ended), thread_(thread) {}
    ~farewell_logger() override {
        thread_ = std::this_thread::get_id();
        ended_ = true;
    }

private:
    std::atomic<bool>& ended_;
    std::thread::id& thread_;
};

}  // namespace

BOOST_AUTO_TEST_CASE(state_outlives_its_owner_and_can_end_on_a_pool_thread) {
    std::atomic<bool> state_ended{false};
    std::thread::id ended_on;
    soul::asyncore core;
    auto owner = boost::make_shared<soul::asyncore>(
        boost::shared_ptr<soul::logger_base>(boost::make_shared<farewell_logger>(state_ended, ended_on)));
    auto further = owner->get_shared_ptr();
    boost::weak_ptr<soul::asyncore_state> weak = owner->get_weak_ptr();
    owner.reset();
    BOOST_REQUIRE(!weak.expired());
    BOOST_CHECK(further->get_lifespan() == nullptr);

    // Shut down for good: timed work is refused, queued work still runs when stepped.
    bool timed_ran = false;
    bool queued_ran = false;
    further->run_later([&timed_ran] { timed_ran = true; }, "refused", 0);
    further->run_on_main_thread([&queued_ran] { queued_ran = true; }, "queued");
    BOOST_CHECK(further->process(0));
    BOOST_CHECK(queued_ran);
    BOOST_CHECK(!timed_ran);

    // The last handle goes on a pool thread of another loop.
    auto box = boost::make_shared<boost::shared_ptr<soul::asyncore>>(std::move(further));
    core.run_in_thread_pool([box] { box->reset(); });
    box.reset();
    BOOST_REQUIRE(loop_stepping::step_until(core, [&] { return state_ended.load(); }));
    BOOST_CHECK(ended_on != std::this_thread::get_id());
    BOOST_CHECK(weak.expired());
}

namespace {

int no_result_work() {
    return 0;
}
void ignore_result(int) {}

}  // namespace

// An owner that is the only holder of its state ends the state on its own thread before its
// destructor returns, however the pool threads that did work for it are scheduled on their
// way out (with the work's result or without).
BOOST_AUTO_TEST_CASE(the_owner_ends_its_state_on_its_own_thread_after_pool_work) {
    const int rounds = 500;
    int ended_late = 0;
    int ended_elsewhere = 0;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> state_ended{false};
        std::thread::id ended_on;
        {
            soul::asyncore owner{
                boost::shared_ptr<soul::logger_base>(boost::make_shared<farewell_logger>(state_ended, ended_on))};
            if (round % 2 == 0)
                owner.run_in_thread_pool([] {});
            else
                owner.run_in_thread_pool(no_result_work, ignore_result, "round");
        }
        if (!state_ended) {
            ++ended_late;
            // The round's variables must outlive the late end.
            for (int i = 0; i < 5000 && !state_ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            BOOST_REQUIRE(state_ended);
        }
        if (ended_on != std::this_thread::get_id()) ++ended_elsewhere;
    }
    BOOST_CHECK_EQUAL(ended_late, 0);
    BOOST_CHECK_EQUAL(ended_elsewhere, 0);
}

namespace {

boost::shared_ptr<bool> work_with_copy(boost::shared_ptr<soul::asyncore> loop, boost::shared_ptr<bool> flag) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return loop ? flag : boost::shared_ptr<bool>();
}

void set_flag(boost::shared_ptr<bool> flag) {
    if (flag) *flag = true;
}

}  // namespace

BOOST_AUTO_TEST_CASE(owner_destroyed_while_pool_work_holds_a_further_handle) {
    std::vector<std::string> revocations;
    soul::asyncore core;
    noted_node pointer("pointer", revocations);
    auto flag = boost::make_shared<bool>(false);
    auto other = boost::make_shared<soul::asyncore>();
    pointer.link_into(other->get_lifespan(), other.get());
    core.run_in_thread_pool(boost::bind(work_with_copy, other->get_shared_ptr(), flag), set_flag,
                            "copy of a loop handle");
    other.reset();
    BOOST_CHECK(pointer.target == nullptr);
    BOOST_CHECK_EQUAL(revocations.size(), 1u);
    BOOST_REQUIRE(loop_stepping::step_until(core, [&] { return *flag; }));
}

// Output gathered during a step and flushed at its end.
namespace {

struct counted_output : soul::gathered_output {
    void flush_gathered() override {
        ++flushes;
        if (on_flush) on_flush();
    }
    int flushes = 0;
    std::function<void()> on_flush;
};

// A step that registers the output, in one of the ways a step runs code; `throws` when the
// step's own code throws after registering.
struct registering_step {
    const char* name;
    bool throws;
    std::function<void(soul::asyncore&, boost::function<void()> const&)> queue;
};

std::ostream& operator<<(std::ostream& out, registering_step const& s) {
    return out << s.name;
}

const registering_step registering_steps[] = {
    {"a posted task", false,
     [](soul::asyncore& loop, boost::function<void()> const& body) { loop.run_on_main_thread(body, "register"); }},
    {"a timed task", false,
     [](soul::asyncore& loop, boost::function<void()> const& body) { loop.run_later(body, "register", 0); }},
    {"a task that throws", true,
     [](soul::asyncore& loop, boost::function<void()> const& body) {
         loop.run_on_main_thread(
             [body] {
                 body();
                 throw std::runtime_error("task failed");
             },
             "register");
     }},
};

}  // namespace

BOOST_DATA_TEST_CASE(output_registered_in_a_step_is_flushed_once_at_its_end, data::make(registering_steps), s) {
    soul::asyncore loop;
    boost::shared_ptr<counted_output> output = boost::make_shared<counted_output>();
    BOOST_CHECK(!loop.gathers_output());
    bool gathered_inside = false;
    bool gathered_elsewhere = true;
    int flushed_inside = -1;
    s.queue(loop, [&] {
        gathered_inside = loop.gathers_output();
        std::thread other([&] { gathered_elsewhere = loop.gathers_output(); });
        other.join();
        loop.flush_at_step_end(output);
        flushed_inside = output->flushes;
    });
    if (s.throws)
        BOOST_CHECK_THROW(loop.process(0), std::runtime_error);
    else
        BOOST_CHECK(loop.process(0));
    BOOST_CHECK(gathered_inside);
    BOOST_CHECK(!gathered_elsewhere);
    BOOST_CHECK_EQUAL(flushed_inside, 0);
    BOOST_CHECK_EQUAL(output->flushes, 1);
    BOOST_CHECK(!loop.gathers_output());
    loop_stepping::step_for(loop, 50, 10);
    BOOST_CHECK_EQUAL(output->flushes, 1);
}

// A flush that throws keeps none of the others from theirs; its exception reaches the caller.
BOOST_AUTO_TEST_CASE(a_flush_that_throws_leaves_the_others_flushed) {
    soul::asyncore loop;
    boost::shared_ptr<counted_output> failing = boost::make_shared<counted_output>();
    boost::shared_ptr<counted_output> next = boost::make_shared<counted_output>();
    failing->on_flush = [] { throw std::runtime_error("flush failed"); };
    loop.run_on_main_thread(
        [&] {
            loop.flush_at_step_end(failing);
            loop.flush_at_step_end(next);
        },
        "register");
    BOOST_CHECK_THROW(loop.process(0), std::runtime_error);
    BOOST_CHECK_EQUAL(failing->flushes, 1);
    BOOST_CHECK_EQUAL(next->flushes, 1);
    loop.process(0);
    BOOST_CHECK_EQUAL(failing->flushes, 1);
    BOOST_CHECK_EQUAL(next->flushes, 1);
}

// Output registered between steps goes out before the next step waits: its flush posts a task,
// which that step then runs at once instead of waiting out its time.
BOOST_AUTO_TEST_CASE(output_registered_between_steps_is_flushed_before_the_next_wait) {
    soul::asyncore loop;
    boost::shared_ptr<counted_output> output = boost::make_shared<counted_output>();
    bool ran = false;
    output->on_flush = [&] { loop.run_on_main_thread([&ran] { ran = true; }, "after the flush"); };
    loop.flush_at_step_end(output);
    BOOST_CHECK(loop.process(5000));
    BOOST_CHECK_EQUAL(output->flushes, 1);
    BOOST_CHECK(ran);
}

// The owner's shutdown flushes what was registered since the last step.
BOOST_AUTO_TEST_CASE(shutdown_flushes_output_registered_since_the_last_step) {
    boost::shared_ptr<counted_output> output = boost::make_shared<counted_output>();
    {
        soul::asyncore loop;
        loop.flush_at_step_end(output);
    }
    BOOST_CHECK_EQUAL(output->flushes, 1);
    BOOST_CHECK_EQUAL(output.use_count(), 1);
}
