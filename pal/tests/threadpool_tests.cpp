/*
 * Exercises the QueueUserWorkItem pool. Every queued callback must run exactly once, and items
 * queued from several threads or with other flags must all run. The pool must run 40 mutually
 * blocking items at the same time. Thrown exceptions must not stop later items, and a null
 * callback is refused. Callbacks report through completion_counter, whose wait gives up after 60
 * seconds, so a lost item fails the test instead of hanging it. The last case leaves an item
 * sleeping forever to show the process still exits.
 */
#include <boost/test/unit_test.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pal/windows.h"

namespace {

// Counts finished work items and lets the test wait, generously, for a number of them.
struct completion_counter {
    // Guards finished; changed is notified after each increment.
    std::mutex lock;
    std::condition_variable changed;
    int finished = 0;

    void add_one() {
        std::lock_guard<std::mutex> guard(lock);
        ++finished;
        changed.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock<std::mutex> guard(lock);
        // Returns false if the count is not reached within 60 seconds; the predicate also covers
        // spurious wake-ups and counts reached before the wait began.
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return finished >= count; });
    }
};

// Context for count_run: the item's own run counter and the shared completion counter; both must
// outlive the item's run.
struct counted_run {
    std::atomic<int>* runs;
    completion_counter* done;
};

// Counts the run before reporting done, so once done reaches its target every run count is already
// stored.
DWORD WINAPI count_run(LPVOID context) {
    auto* item = static_cast<counted_run*>(context);
    item->runs->fetch_add(1);
    item->done->add_one();
    return 0;
}

}  // namespace

BOOST_AUTO_TEST_CASE(every_item_runs_exactly_once) {
    const int item_count = 2000;
    // One counter per item, so a missed or repeated run shows up at a specific index.
    std::vector<std::atomic<int>> runs(item_count);
    std::vector<counted_run> items(item_count);
    completion_counter done;
    for (int i = 0; i < item_count; ++i) {
        items[i] = counted_run{&runs[i], &done};
        BOOST_REQUIRE(QueueUserWorkItem(count_run, &items[i], WT_EXECUTEDEFAULT));
    }
    BOOST_REQUIRE(done.wait_for(item_count));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second run would show up here
    for (int i = 0; i < item_count; ++i) BOOST_REQUIRE_EQUAL(runs[i].load(), 1);
}

BOOST_AUTO_TEST_CASE(items_queued_from_many_threads_and_with_other_flags_all_run) {
    const int threads = 4;
    const int per_thread = 250;
    std::vector<std::atomic<int>> runs(threads * per_thread);
    std::vector<counted_run> items(threads * per_thread);
    completion_counter done;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const int index = t * per_thread + i;
                items[index] = counted_run{&runs[index], &done};
                // Thread 0 queues with flags 0 and the rest with 0x10, so each item must run once
                // under either flag value.
                QueueUserWorkItem(count_run, &items[index], t == 0 ? 0u : 0x10u);
            }
        });
    }
    for (auto& producer : producers) producer.join();
    BOOST_REQUIRE(done.wait_for(threads * per_thread));
    for (auto& run : runs) BOOST_REQUIRE_EQUAL(run.load(), 1);
}

namespace {

// Released only when `expected` items wait in it at the same time.
struct all_at_once_barrier {
    // arrived counts items that have entered; expected is set before any item is queued.
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    int expected = 0;
    int released_together = 0;  // items that saw everyone arrive (not a time-out)
    completion_counter done;
};

DWORD WINAPI wait_for_everyone(LPVOID context) {
    auto* barrier = static_cast<all_at_once_barrier*>(context);
    {
        std::unique_lock<std::mutex> guard(barrier->lock);
        ++barrier->arrived;
        barrier->changed.notify_all();
        // Each item waits up to 30 seconds for all expected items to arrive. It counts as released
        // together only if that happened, not on a time-out. The case passes only if the pool runs
        // all 40 at once.
        if (barrier->changed.wait_for(guard, std::chrono::seconds(30),
                                      [&] { return barrier->arrived >= barrier->expected; }))
            ++barrier->released_together;
    }
    // Reported outside the lock once the barrier wait has ended either way.
    barrier->done.add_one();
    return 0;
}

}  // namespace

BOOST_AUTO_TEST_CASE(pool_grows_while_every_worker_is_blocked) {
    // Heap-allocated so it can be abandoned instead of destroyed if items are still waiting in it.
    auto barrier = std::make_unique<all_at_once_barrier>();
    barrier->expected = 40;
    for (int i = 0; i < barrier->expected; ++i) BOOST_REQUIRE(QueueUserWorkItem(wait_for_everyone, barrier.get(), 0));
    // The 60-second wait exceeds each item's 30-second barrier wait, so every item should have
    // finished by then.
    if (!barrier->done.wait_for(barrier->expected)) {
        barrier.release();  // items may still use it
        BOOST_FAIL("the blocked work items did not all finish");
    }
    // Read under the same mutex the items update released_together with.
    std::lock_guard<std::mutex> guard(barrier->lock);
    BOOST_TEST(barrier->released_together == barrier->expected);
}

namespace {

DWORD WINAPI throw_runtime_error(LPVOID) {
    throw std::runtime_error("work item failed on purpose");
}
DWORD WINAPI throw_integer(LPVOID) {
    throw 42;
}

}  // namespace

BOOST_AUTO_TEST_CASE(a_throwing_item_does_not_stop_later_ones) {
    std::vector<std::atomic<int>> runs(200);
    std::vector<counted_run> items(200);
    completion_counter done;
    for (int i = 0; i < 200; ++i) {
        // Every 50th index also queues two throwing items, one std::runtime_error and one int: 8
        // throwing items among 200 counting ones.
        if (i % 50 == 0) {
            BOOST_REQUIRE(QueueUserWorkItem(throw_runtime_error, nullptr, 0));
            BOOST_REQUIRE(QueueUserWorkItem(throw_integer, nullptr, 0));
        }
        items[i] = counted_run{&runs[i], &done};
        BOOST_REQUIRE(QueueUserWorkItem(count_run, &items[i], 0));
    }
    // Only counting items report done; the throwing ones never reach add_one.
    BOOST_REQUIRE(done.wait_for(200));
    for (auto& run : runs) BOOST_REQUIRE_EQUAL(run.load(), 1);
}

BOOST_AUTO_TEST_CASE(a_null_function_is_refused) {
    SetLastError(0);
    BOOST_TEST(QueueUserWorkItem(nullptr, nullptr, 0) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

namespace {

// Never returns, so it keeps one pool worker busy until the process ends.
DWORD WINAPI sleep_forever(LPVOID) {
    Sleep(INFINITE);
    return 0;
}

}  // namespace

BOOST_AUTO_TEST_CASE(work_still_running_at_exit_does_not_hold_the_process) {
    // Left running on purpose: the test program must still end normally after the last case.
    BOOST_REQUIRE(QueueUserWorkItem(sleep_forever, nullptr, 0));
}
