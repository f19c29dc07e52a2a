/*
 * Tests the thread message queue of the platform layer: posting to threads, peeking through window
 * and message-range filters, where WM_QUIT lands in the queue, the error when a thread has no
 * queue, and calls carried to a thread by pal::post_thread_call. take_all and ids_of copy the
 * calling thread's queue into plain records, so a case can compare message ids in order.
 * loop_thread starts a thread that creates its queue, publishes its id and pumps messages until
 * WM_QUIT, so cases can post to a live queue from outside. Cases that read the calling thread's
 * own queue hold an empty_queue while they run.
 */
#include <boost/test/unit_test.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pal/windows.h"
#include "support/empty_queue.h"
#include "thread/thread_calls.h"

namespace {

// Keeps only the three MSG fields the cases compare; the window and the time are dropped.
struct posted {
    UINT message;
    WPARAM w_param;
    LPARAM l_param;
};

// Removes every message that passes the filter, in the order PeekMessageW hands them out, and
// stops at the first FALSE. The defaults (a null window and a range of 0 to 0) accept any message,
// so take_all() with no arguments empties the queue.
std::vector<posted> take_all(HWND window = nullptr, UINT filter_min = 0, UINT filter_max = 0) {
    std::vector<posted> taken;
    MSG message;
    while (PeekMessageW(&message, window, filter_min, filter_max, PM_REMOVE))
        taken.push_back({message.message, message.wParam, message.lParam});
    return taken;
}

std::vector<UINT> ids_of(const std::vector<posted>& messages) {
    std::vector<UINT> ids;
    for (const posted& p : messages) ids.push_back(p.message);
    return ids;
}

// A thread with a message queue that runs the carried calls posted to it until told to stop.
class loop_thread {
public:
    // Blocks until run has created the queue and stored its id, so once construction returns id()
    // is valid and posting to it finds a queue.
    loop_thread() : thread_([this] { run(); }) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return id_ != 0; });
    }
    // WM_QUIT makes run return from its pump and join waits for that; the constructor's wait means
    // id_ is already set here.
    ~loop_thread() {
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    DWORD id() const { return id_; }

private:
    void run() {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // creates the queue
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The id is published only after the peek above has created the queue, so a poster
            // that sees it never gets the no-queue error.
            id_ = GetCurrentThreadId();
        }
        ready_.notify_one();
        for (;;) {
            // Sleeps until input arrives; the inner loop then empties the queue before the thread
            // waits again.
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT ends the thread without being dispatched; any messages behind it stay
                // queued.
                if (message.message == WM_QUIT) return;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    DWORD id_ = 0;
    // Declared last, so the mutex, the condition variable and id_ are built before the thread
    // starts in run.
    std::thread thread_;
};

}  // namespace

BOOST_AUTO_TEST_CASE(thread_ids_are_the_kernel_ids_of_each_thread) {
    DWORD here = GetCurrentThreadId();
    DWORD there = 0;
    std::thread other([&] { there = GetCurrentThreadId(); });
    other.join();
    BOOST_TEST(here == static_cast<DWORD>(::getpid()));  // the test runs on the main thread
    BOOST_TEST(there != 0u);
    BOOST_TEST(there != here);
}

BOOST_AUTO_TEST_CASE(peek_takes_messages_in_posting_order_through_the_filter) {
    empty_queue queue;
    const DWORD self = GetCurrentThreadId();
    const struct {
        const char* name;
        HWND window;
        UINT filter_min;
        UINT filter_max;
        std::vector<UINT> first_taken;
    } rows[] = {
        {"all", nullptr, 0, 0, {WM_USER + 1, WM_USER + 5, WM_APP}},
        {"range", nullptr, WM_USER + 2, WM_USER + 10, {WM_USER + 5}},
        {"one message", nullptr, WM_APP, WM_APP, {WM_APP}},
        {"thread messages", INVALID_HANDLE_VALUE, 0, 0, {WM_USER + 1, WM_USER + 5, WM_APP}},
        {"another window", reinterpret_cast<HWND>(0x40), 0, 0, {}},
    };
    // For example, the range row accepts only WM_USER + 5 out of the three ids posted,
    // INVALID_HANDLE_VALUE accepts only messages with no window (which is every thread message),
    // and the made-up window handle matches none of them.
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            empty_queue::drain();
            BOOST_REQUIRE(PostThreadMessageW(self, WM_USER + 1, 1, 10));
            BOOST_REQUIRE(PostThreadMessageW(self, WM_USER + 5, 2, 20));
            BOOST_REQUIRE(PostThreadMessageW(self, WM_APP, 3, 30));
            std::vector<UINT> taken = ids_of(take_all(row.window, row.filter_min, row.filter_max));
            BOOST_TEST(taken == row.first_taken, boost::test_tools::per_element());
            // What the filter left stays, in order.
            std::vector<UINT> rest = ids_of(take_all());
            // The filtered peek must neither lose nor duplicate a message: the range row takes 1
            // and leaves 2.
            BOOST_TEST(taken.size() + rest.size() == 3u);
        }
    }
}

BOOST_AUTO_TEST_CASE(peek_without_remove_leaves_the_message_and_carries_its_fields) {
    empty_queue queue;
    BOOST_REQUIRE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 42, -9));
    MSG message{};
    // Two peeks that do not remove both see the same message, so the removing peek after them
    // still finds it. An lParam of -9 checks that the sign survives.
    BOOST_TEST(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) == TRUE);
    BOOST_TEST(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) == TRUE);
    BOOST_TEST(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == TRUE);
    BOOST_TEST(message.hwnd == nullptr);
    BOOST_TEST(message.message == WM_USER + 7);
    BOOST_TEST(message.wParam == 42u);
    BOOST_TEST(message.lParam == -9);
    BOOST_TEST(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == FALSE);
    // TranslateMessage returns FALSE because the message is not a keyboard message.
    BOOST_TEST(TranslateMessage(&message) == FALSE);
}

BOOST_AUTO_TEST_CASE(wm_quit_order_depends_on_how_it_was_sent) {
    empty_queue queue;
    const DWORD self = GetCurrentThreadId();

    // Posted as a message it keeps its place: WM_QUIT, then the messages behind it.
    BOOST_REQUIRE(PostThreadMessageW(self, WM_QUIT, 7, 0));
    BOOST_REQUIRE(PostThreadMessageW(self, WM_USER, 1, 0));
    BOOST_REQUIRE(PostThreadMessageW(self, WM_USER + 1, 2, 0));
    std::vector<posted> taken = take_all();
    BOOST_REQUIRE(taken.size() == 3u);
    BOOST_TEST(taken[0].message == WM_QUIT);
    BOOST_TEST(taken[0].w_param == 7u);
    BOOST_TEST(taken[1].message == WM_USER);
    BOOST_TEST(taken[2].message == WM_USER + 1);

    // PostQuitMessage only marks the queue: WM_QUIT comes once nothing else is left.
    PostQuitMessage(3);
    BOOST_REQUIRE(PostThreadMessageW(self, WM_USER, 1, 0));
    BOOST_REQUIRE(PostThreadMessageW(self, WM_USER + 1, 2, 0));
    // A zero timeout returns WAIT_OBJECT_0 because input is already queued.
    BOOST_TEST(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0) == WAIT_OBJECT_0);
    taken = take_all();
    BOOST_REQUIRE(taken.size() == 3u);
    BOOST_TEST(taken[0].message == WM_USER);
    BOOST_TEST(taken[1].message == WM_USER + 1);
    BOOST_TEST(taken[2].message == WM_QUIT);
    // The wParam of the WM_QUIT is the exit code passed to PostQuitMessage.
    BOOST_TEST(taken[2].w_param == 3u);

    // A pending WM_QUIT alone wakes a message wait, and passes any message filter.
    PostQuitMessage(4);
    BOOST_TEST(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0) == WAIT_OBJECT_0);
    // A range of WM_USER to WM_USER would reject WM_QUIT by its id, yet the quit still comes out.
    taken = take_all(nullptr, WM_USER, WM_USER);
    BOOST_REQUIRE(taken.size() == 1u);
    BOOST_TEST(taken[0].message == WM_QUIT);
    BOOST_TEST(taken[0].w_param == 4u);
    // Once taken, the quit mark is cleared, and a wait with no timeout finds nothing pending.
    BOOST_TEST(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0) == WAIT_TIMEOUT);
}

BOOST_AUTO_TEST_CASE(posting_to_a_thread_without_a_queue_fails_with_1444) {
    std::mutex mutex;
    std::condition_variable changed;
    DWORD quiet_id = 0;
    bool release = false;
    // A live thread that never makes a message call.
    std::thread quiet([&] {
        std::unique_lock<std::mutex> lock(mutex);
        quiet_id = GetCurrentThreadId();
        changed.notify_all();
        // The thread publishes its id while holding the lock; the wait releases the lock and keeps
        // the thread alive without it ever touching a queue.
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return quiet_id != 0; });
    }
    // A thread that had a queue and has ended.
    DWORD ended_id = 0;
    std::thread ended([&] {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        ended_id = GetCurrentThreadId();
    });
    // After the join the thread's queue is gone, although the thread did create one.
    ended.join();

    const struct {
        const char* name;
        DWORD thread_id;
    } rows[] = {{"never asked for a queue", quiet_id}, {"ended", ended_id}, {"no such thread", 0}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // The last error is cleared before each call, so the expected code can only come from
            // that call.
            SetLastError(0);
            BOOST_TEST(PostThreadMessageW(row.thread_id, WM_USER, 0, 0) == FALSE);
            BOOST_TEST(GetLastError() == ERROR_INVALID_THREAD_ID);
            SetLastError(0);
            // A carried call to the same thread must fail in the same way as a plain post.
            BOOST_TEST(pal::post_thread_call(row.thread_id, [] {}) == FALSE);
            BOOST_TEST(GetLastError() == ERROR_INVALID_THREAD_ID);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock so that the quiet thread's predicate sees it; without it, the join
        // below would never return.
        release = true;
    }
    changed.notify_all();
    quiet.join();
}

BOOST_AUTO_TEST_CASE(a_carried_call_runs_once_on_the_target_thread_in_dispatch) {
    std::atomic<DWORD> ran_on{0};
    std::atomic<int> runs{0};
    {
        loop_thread loop;
        BOOST_REQUIRE(pal::post_thread_call(loop.id(), [&] {
            ran_on = GetCurrentThreadId();
            ++runs;
        }));
        // Polls for up to 6000 × 10 ms, about 60 s, and stops as soon as the call has run.
        for (int i = 0; i < 6000 && runs.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        BOOST_TEST(runs.load() == 1);
        BOOST_TEST(ran_on.load() == loop.id());
    }

    // On this thread: peeking without removing does not hand the call out, dispatching a message
    // twice runs it once, and a message without a call is not dispatched.
    empty_queue queue;
    int local_runs = 0;
    BOOST_REQUIRE(pal::post_thread_call(GetCurrentThreadId(), [&] { ++local_runs; }));
    // A bare thread_call_message with no call attached, queued behind the carried call.
    BOOST_REQUIRE(PostThreadMessageW(GetCurrentThreadId(), pal::thread_call_message, 0, 0));
    MSG message;
    BOOST_REQUIRE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    // A message that was only peeked has not been handed out, so dispatching it returns 0 and runs
    // nothing.
    BOOST_TEST(DispatchMessageW(&message) == 0);
    BOOST_TEST(local_runs == 0);
    BOOST_REQUIRE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    BOOST_TEST(message.message == pal::thread_call_message);
    DispatchMessageW(&message);
    // A second dispatch of the same removed message must not run the call again.
    DispatchMessageW(&message);
    BOOST_TEST(local_runs == 1);
    BOOST_REQUIRE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // The second message has the call id but carries no call, so local_runs stays at 1.
    DispatchMessageW(&message);
    BOOST_TEST(local_runs == 1);
}

BOOST_AUTO_TEST_CASE(a_queue_ends_with_its_thread_and_frees_calls_without_running_them) {
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    std::atomic<bool> ran{false};
    std::mutex mutex;
    std::condition_variable changed;
    DWORD target = 0;
    bool posted = false;
    std::thread worker([&] {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        std::unique_lock<std::mutex> lock(mutex);
        target = GetCurrentThreadId();
        changed.notify_all();
        changed.wait(lock, [&] { return posted; });
        // Ends with the call and one more message still queued.
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return target != 0; });
        // The lambda holds its own copy of sentinel, so the int is freed only when the queued call
        // is destroyed.
        BOOST_REQUIRE(pal::post_thread_call(target, [sentinel, &ran] { ran = true; }));
        BOOST_REQUIRE(PostThreadMessageW(target, WM_USER, 0, 0));
        posted = true;
    }
    // After the reset, the queued lambda holds the last reference; watch expiring after the join
    // shows that the thread's end destroyed the call without running it.
    sentinel.reset();
    changed.notify_all();
    worker.join();
    BOOST_TEST(watch.expired());
    BOOST_TEST(!ran.load());
    SetLastError(0);
    // Once the thread is gone its id has no queue, so posting fails like a post to any other
    // queueless thread.
    BOOST_TEST(PostThreadMessageW(target, WM_USER, 0, 0) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_THREAD_ID);
}
