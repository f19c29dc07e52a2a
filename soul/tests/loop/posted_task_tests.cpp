#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loop_stepping.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/task_block_cache.hpp"

namespace data = boost::unit_test::data;

namespace {

const long most_blocks = soul::task_block_cache::most_blocks;

// Counts the tasks that ran and the task objects destroyed, run or not.
struct task_tally {
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
};

// A posted function that notes its poster and its place among that poster's posts.
class tallied_task {
public:
    tallied_task(task_tally& tally, std::vector<std::pair<int, int>>* order, int poster, int place)
        : tally_(&tally), order_(order), poster_(poster), place_(place) {}
    tallied_task(tallied_task const& other) : tallied_task(*other.tally_, other.order_, other.poster_, other.place_) {}
    tallied_task(tallied_task&& other) noexcept : tallied_task(other) { other.tally_ = nullptr; }
    tallied_task& operator=(tallied_task const&) = delete;
    ~tallied_task() {
        if (tally_ != nullptr) ++tally_->destroyed;
    }
    void operator()() const {
        ++tally_->ran;
        if (order_ != nullptr) order_->emplace_back(poster_, place_);
    }

private:
    task_tally* tally_;  // null once moved from
    std::vector<std::pair<int, int>>* order_;
    int poster_;
    int place_;
};

// Whether each poster's tasks ran in the order it posted them.
bool in_order_per_poster(std::vector<std::pair<int, int>> const& order, int posters) {
    std::vector<int> next(posters, 0);
    for (auto const& [poster, place] : order)
        if (place != next[poster]++) return false;
    return true;
}

// How many of the queued tasks run before the loop ends.
struct ending_case {
    const char* name;
    int run_per_mille;
};

std::ostream& operator<<(std::ostream& out, ending_case const& c) {
    return out << c.name;
}

const ending_case ending_cases[] = {{"none run: all dropped", 0}, {"half run", 500}, {"all run", 1000}};

}  // namespace

// Threads post more tasks than their caches keep and end while the tasks are queued: the tasks
// run, or are dropped when the loop ends, each destroyed once; each ended thread's cache lasts
// until its last block is back, and no longer.
BOOST_DATA_TEST_CASE(posters_that_end_leave_their_tasks_to_run_or_to_drop, data::make(ending_cases), c) {
    const long caches_before = soul::task_block_cache::caches_alive();
    const int posters = 4;
    const int posts = static_cast<int>(most_blocks) + 500;
    const int total = posters * posts;
    const int to_run = static_cast<int>(static_cast<long>(total) * c.run_per_mille / 1000);
    task_tally tally;
    std::vector<std::pair<int, int>> order;
    {
        soul::asyncore loop;
        std::vector<std::thread> threads;
        for (int p = 0; p < posters; ++p)
            threads.emplace_back([&, p] {
                for (int n = 0; n < posts; ++n) loop.run_on_main_thread(tallied_task(tally, &order, p, n), "tallied");
            });
        for (std::thread& thread : threads) thread.join();
        BOOST_CHECK_EQUAL(soul::task_block_cache::caches_alive(), caches_before + posters);
        while (tally.ran < to_run) BOOST_REQUIRE(loop.process(0));
        if (to_run == total) {
            BOOST_CHECK(!loop.process(0));
            BOOST_CHECK_EQUAL(soul::task_block_cache::caches_alive(), caches_before);
        }
    }
    BOOST_CHECK_EQUAL(tally.ran.load(), to_run);
    BOOST_CHECK_EQUAL(tally.destroyed.load(), total);
    BOOST_CHECK(in_order_per_poster(order, posters));
    BOOST_CHECK_EQUAL(soul::task_block_cache::caches_alive(), caches_before);
}

// Threads post while the loop runs their earlier tasks, so that blocks come back while their
// owners take them: each poster's tasks run in its order, and once the threads have ended and
// the tasks have run, every block is back (no ended thread's cache is left).
BOOST_AUTO_TEST_CASE(posters_beside_a_running_loop_keep_their_order_and_get_every_block_back) {
    const long caches_before = soul::task_block_cache::caches_alive();
    const int posters = 4;
    const int posts = 20000;
    task_tally tally;
    std::atomic<int> posted{0};
    std::vector<std::pair<int, int>> order;
    {
        soul::asyncore loop;
        std::vector<std::thread> threads;
        for (int p = 0; p < posters; ++p)
            threads.emplace_back([&, p] {
                for (int n = 0; n < posts; ++n) {
                    // A short lead over the loop: the blocks go round while the threads post.
                    while (posted.load() - tally.ran.load() > 256) std::this_thread::yield();
                    loop.run_on_main_thread(tallied_task(tally, &order, p, n), "tallied");
                    ++posted;
                }
            });
        BOOST_CHECK(loop_stepping::step_until(
            loop, [&] { return tally.ran == posters * posts; }, 60, 10));
        for (std::thread& thread : threads) thread.join();
        BOOST_CHECK_EQUAL(soul::task_block_cache::caches_alive(), caches_before);
    }
    BOOST_CHECK_EQUAL(tally.destroyed.load(), posters * posts);
    BOOST_CHECK(in_order_per_poster(order, posters));
}

namespace {

// Who posts: another thread, or the loop's own thread (whose blocks come back on the thread
// that owns them).
struct poster_case {
    const char* name;
    bool loop_thread;
};

std::ostream& operator<<(std::ostream& out, poster_case const& c) {
    return out << c.name;
}

const poster_case poster_cases[] = {{"another thread", false}, {"the loop's own thread", true}};

// Runs the function on a thread of its own, now, and waits for its end.
void on_another_thread(std::function<void()> const& function) {
    std::thread thread(function);
    thread.join();
}

}  // namespace

// A thread posts three times as many tasks as its cache may have blocks before the loop runs
// any: the cache allocates as many blocks as it may and no more; once the tasks have run, all
// of them wait for reuse, and the next task takes one of them.
BOOST_DATA_TEST_CASE(a_poster_of_more_tasks_than_its_cache_may_hold, data::make(poster_cases), c) {
    soul::asyncore loop;
    const int posts = 3 * static_cast<int>(most_blocks);
    task_tally tally;
    std::mutex mutex;
    std::condition_variable changed;
    bool all_posted = false;
    bool all_ran = false;
    long blocks_after_posts = 0;
    long kept_after_run = 0;
    long kept_after_next_post = 0;
    long blocks_after_next_post = 0;
    const auto post_all = [&] {
        for (int n = 0; n < posts; ++n) loop.run_on_main_thread(tallied_task(tally, nullptr, 0, n), "tallied");
        blocks_after_posts = soul::task_block_cache::of_this_thread()->blocks();
    };
    const auto note_and_post_once_more = [&] {
        soul::task_block_cache* cache = soul::task_block_cache::of_this_thread();
        kept_after_run = cache->blocks_kept();
        loop.run_on_main_thread(tallied_task(tally, nullptr, 0, posts), "once more");
        kept_after_next_post = cache->blocks_kept();
        blocks_after_next_post = cache->blocks();
    };
    if (c.loop_thread) {
        post_all();
        while (loop.process(0)) {}
        note_and_post_once_more();
    } else {
        std::thread poster([&] {
            post_all();
            std::unique_lock<std::mutex> lock(mutex);
            all_posted = true;
            changed.notify_all();
            changed.wait(lock, [&] { return all_ran; });
            note_and_post_once_more();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return all_posted; });
        }
        BOOST_CHECK(loop_stepping::step_until(loop, [&] { return tally.ran == posts; }));
        {
            std::lock_guard<std::mutex> lock(mutex);
            all_ran = true;
        }
        changed.notify_all();
        poster.join();
    }
    BOOST_CHECK_EQUAL(tally.ran.load(), posts);
    BOOST_CHECK_EQUAL(blocks_after_posts, most_blocks);
    BOOST_CHECK_EQUAL(kept_after_run, most_blocks);
    BOOST_CHECK_EQUAL(kept_after_next_post, most_blocks - 1);
    BOOST_CHECK_EQUAL(blocks_after_next_post, most_blocks);
    while (loop.process(0)) {}
    BOOST_CHECK_EQUAL(tally.ran.load(), posts + 1);
}

namespace {

// A function object too large for a block, or small enough but aligned more strictly than a
// block is.
struct alignas(2 * soul::task_block_cache::block_alignment) over_aligned_function {
    std::atomic<int>* misaligned;
    std::atomic<int>* ran;
    void operator()() const {
        if (reinterpret_cast<std::uintptr_t>(this) % alignof(over_aligned_function) != 0) ++*misaligned;
        ++*ran;
    }
};

static_assert(sizeof(soul::posted_function<over_aligned_function>) <= soul::task_block_cache::block_size,
              "the over-aligned function is refused for its alignment alone");

struct large_function {
    std::array<unsigned char, 1000> bytes;
    std::atomic<int>* damaged;
    std::atomic<int>* ran;
    void operator()() const {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != static_cast<unsigned char>(i)) {
                ++*damaged;
                break;
            }
        ++*ran;
    }
};

}  // namespace

// Such tasks are allocated on their own, the poster's cache untouched: they run with their
// contents and alignment whole, from the loop's thread and from another, and are freed when
// run or dropped.
BOOST_DATA_TEST_CASE(tasks_that_do_not_fit_a_block_are_allocated_on_their_own, data::make(poster_cases), c) {
    std::atomic<int> faults{0};
    std::atomic<int> ran{0};
    const int each = 8;
    {
        soul::asyncore loop;
        const auto post = [&] {
            soul::task_block_cache* cache = soul::task_block_cache::of_this_thread();
            const long blocks_before = cache->blocks();
            const long kept_before = cache->blocks_kept();
            large_function large{{}, &faults, &ran};
            for (std::size_t i = 0; i < large.bytes.size(); ++i) large.bytes[i] = static_cast<unsigned char>(i);
            for (int n = 0; n < 2 * each; ++n) {
                loop.run_on_main_thread(over_aligned_function{&faults, &ran}, "over-aligned");
                loop.run_on_main_thread(large, "large");
            }
            BOOST_CHECK_EQUAL(cache->blocks(), blocks_before);
            BOOST_CHECK_EQUAL(cache->blocks_kept(), kept_before);
        };
        if (c.loop_thread)
            post();
        else
            on_another_thread(post);
        // Half of them run; the rest are dropped with the loop.
        for (int n = 0; n < 2 * each; ++n) loop.process(0);
    }
    BOOST_CHECK_EQUAL(ran.load(), 2 * each);
    BOOST_CHECK_EQUAL(faults.load(), 0);
}

namespace {

// Posts a second task from its destructor (once, the copy that the loop holds), then notes its
// own label: the task's storage must still be its own while it is being destroyed.
class posting_on_destruction {
public:
    posting_on_destruction(soul::asyncore& loop, std::vector<std::string>& notes, std::string label)
        : loop_(&loop), notes_(&notes), label_(std::move(label)) {}
    posting_on_destruction(posting_on_destruction const&) = default;
    posting_on_destruction(posting_on_destruction&& other) noexcept
        : loop_(other.loop_), notes_(other.notes_), label_(other.label_), armed_(true) {}
    posting_on_destruction& operator=(posting_on_destruction const&) = delete;
    ~posting_on_destruction() {
        if (!armed_) return;
        // The new task is as large as this one, with a name of its own on the heap.
        std::vector<std::string>* notes = notes_;
        loop_->run_on_main_thread([notes, text = std::string("posted again ran")] { notes->push_back(text); },
                                  "posted again from a destructor");
        notes_->push_back("destroyed " + label_);
    }
    void operator()() const { notes_->push_back("ran " + label_); }

private:
    soul::asyncore* loop_;
    std::vector<std::string>* notes_;
    std::string label_;
    bool armed_ = false;  // only the object moved into the queued task posts
};

}  // namespace

// The destructor of a task posts again: when the task has run (the new task runs at a later
// step) and when it is dropped with the loop (the new task is dropped too), posted from the
// loop's thread and from another.
BOOST_DATA_TEST_CASE(a_task_whose_destructor_posts_again, data::make(poster_cases), c) {
    for (const bool run_first : {true, false}) {
        BOOST_TEST_CONTEXT((run_first ? "run, then destroyed" : "dropped with the loop")) {
            std::vector<std::string> notes;
            {
                soul::asyncore loop;
                const auto post = [&] {
                    loop.run_on_main_thread(posting_on_destruction(loop, notes, "a task with a long label"), "poster");
                };
                if (c.loop_thread)
                    post();
                else
                    on_another_thread(post);
                if (run_first)
                    while (loop.process(0)) {}
            }
            const std::vector<std::string> expected =
                run_first ? std::vector<std::string>{"ran a task with a long label",
                                                     "destroyed a task with a long label", "posted again ran"}
                          : std::vector<std::string>{"destroyed a task with a long label"};
            BOOST_CHECK_EQUAL_COLLECTIONS(notes.begin(), notes.end(), expected.begin(), expected.end());
        }
    }
}
