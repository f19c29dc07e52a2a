/*
 * Checks the handle table behind pal::insert_handle, pal::find_object, find_object_as and
 * CloseHandle. A value is given out once and never again after its close. Closed, unknown and
 * wrongly typed handles fail with ERROR_INVALID_HANDLE. Closing calls on_handle_closed once, while
 * a shared_ptr taken by find_object keeps the object alive. Other cases check that these rules
 * hold while several threads make, look up and close handles at the same time.
 */
#include <boost/test/unit_test.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_object.h"
#include "pal/windows.h"

namespace {

// Counts closes and lifetime so the tests see when the table lets go of an object.
class counted_object : public pal::kernel_object {
public:
    // Holds references to the caller's counters, which must outlive the object. alive is set on
    // construction and cleared in the destructor, so a test can see when the last owner let go.
    explicit counted_object(int& closes, bool& alive) : closes_(closes), alive_(alive) { alive_ = true; }
    ~counted_object() override { alive_ = false; }
    void on_handle_closed() override { ++closes_; }

private:
    int& closes_;
    bool& alive_;
};

// A second kernel_object type, used as the wrong type in a look-up and as a plain object to
// insert.
class other_object : public pal::kernel_object {};

}  // namespace

BOOST_AUTO_TEST_CASE(handle_values_are_never_reused_after_close) {
    std::set<HANDLE> seen;
    // Each handle is closed before the next is made, so a table that reused freed values would
    // hand one out twice within the 2000 rounds.
    for (int i = 0; i < 2000; ++i) {
        HANDLE handle = pal::insert_handle(std::make_shared<other_object>());
        BOOST_REQUIRE(handle != nullptr);
        BOOST_REQUIRE(handle != INVALID_HANDLE_VALUE);
        BOOST_REQUIRE_MESSAGE(seen.insert(handle).second, "value given out twice: " << handle);
        BOOST_REQUIRE(CloseHandle(handle));
    }
}

BOOST_AUTO_TEST_CASE(a_closed_handle_names_nothing_and_closing_twice_fails_with_6) {
    HANDLE handle = pal::insert_handle(std::make_shared<other_object>());
    HANDLE newer = pal::insert_handle(std::make_shared<other_object>());
    BOOST_TEST(CloseHandle(handle));
    SetLastError(0);
    BOOST_TEST(!CloseHandle(handle));
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    SetLastError(0);
    // The look-up of a closed value gives an empty pointer and also sets the last error.
    BOOST_TEST(!pal::find_object(handle));
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    // Closing one handle must not disturb a handle made after it.
    BOOST_TEST(pal::find_object(newer) != nullptr);  // the other handle is untouched
    BOOST_TEST(CloseHandle(newer));
}

BOOST_AUTO_TEST_CASE(unknown_and_null_handles_fail_with_6) {
    // The null value, INVALID_HANDLE_VALUE and a small value never handed out are all refused.
    for (HANDLE handle : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x3)}) {
        SetLastError(0);
        BOOST_TEST(!CloseHandle(handle));
        BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    }
}

BOOST_AUTO_TEST_CASE(find_object_as_a_wrong_type_fails_with_6) {
    int closes = 0;
    bool alive = false;
    HANDLE handle = pal::insert_handle(std::make_shared<counted_object>(closes, alive));
    BOOST_TEST(pal::find_object_as<counted_object>(handle) != nullptr);
    SetLastError(0);
    // Asking for a different subclass fails as if the handle were unknown, and sets
    // ERROR_INVALID_HANDLE.
    BOOST_TEST(!pal::find_object_as<other_object>(handle));
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    BOOST_TEST(CloseHandle(handle));
}

BOOST_AUTO_TEST_CASE(close_tells_the_object_once_and_a_holder_keeps_it_alive) {
    int closes = 0;
    bool alive = false;
    HANDLE handle = pal::insert_handle(std::make_shared<counted_object>(closes, alive));
    // Takes a second owner of the object, as a wait in progress would.
    std::shared_ptr<pal::kernel_object> holder = pal::find_object(handle);
    BOOST_TEST(CloseHandle(handle));
    BOOST_TEST(!CloseHandle(handle));
    // The failed second close does not notify again, so closes stays at 1.
    BOOST_TEST(closes == 1);
    BOOST_TEST(alive);  // a wait in progress still holds it
    holder.reset();
    // The holder was the last owner, so its reset destroys the object.
    BOOST_TEST(!alive);
}

BOOST_AUTO_TEST_CASE(handles_made_on_many_threads_are_distinct) {
    const int threads = 4;
    const int per_thread = 500;
    std::vector<std::vector<HANDLE>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < per_thread; ++i) {
                HANDLE handle = pal::insert_handle(std::make_shared<other_object>());
                made[t].push_back(handle);
                // Odd rounds close at once and even rounds stay open, so the 4 * 500 = 2000 values
                // must be distinct whether or not a handle was closed.
                if (i % 2) CloseHandle(handle);
            }
        });
    for (std::thread& worker : workers) worker.join();
    std::set<HANDLE> all;
    for (const auto& list : made) all.insert(list.begin(), list.end());
    BOOST_TEST(all.size() == static_cast<std::size_t>(threads * per_thread));
    for (const auto& list : made)
        for (std::size_t i = 0; i < list.size(); i += 2) BOOST_TEST(CloseHandle(list[i]));
}

// Threads that make, find and close their own handles at the same time: every value is given
// out once, each finds its own objects and none of another thread's closed ones.
BOOST_AUTO_TEST_CASE(threads_working_on_their_own_handles_get_distinct_values) {
    const int thread_count = 6, rounds = 2000;
    std::vector<std::vector<HANDLE>> made(thread_count);
    std::vector<int> failures(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t, &made, &failures] {
            for (int i = 0; i < rounds; ++i) {
                auto object = std::make_shared<other_object>();
                HANDLE handle = pal::insert_handle(object);
                // Failures are counted in each thread's own slot and checked on the main thread
                // after the join.
                if (pal::find_object(handle) != object) ++failures[t];
                made[t].push_back(handle);
                if (i % 2 == 0) {
                    // The close must succeed, and the value must then find nothing, even while
                    // other threads are inserting.
                    if (!CloseHandle(handle) || pal::find_object(handle)) ++failures[t];
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    std::set<HANDLE> seen;
    for (int t = 0; t < thread_count; ++t) {
        BOOST_TEST(failures[t] == 0);
        for (std::size_t i = 0; i < made[t].size(); ++i) {
            BOOST_TEST(seen.insert(made[t][i]).second);
            // Even-indexed handles were closed by the workers; the odd ones still open are closed
            // here.
            if (i % 2 == 1) BOOST_TEST(CloseHandle(made[t][i]));
        }
    }
}

// A thread that used a handle a moment ago (its look-up remembered) and uses it again after
// another thread closed it gets 6, whatever the call, even while the object lives on, and
// reaches no newer object.
BOOST_AUTO_TEST_CASE(a_handle_another_thread_closed_fails_here_with_6_after_use) {
    struct case_row {
        std::string name;
        std::function<HANDLE()> make;
        // make returns a fresh handle of the kind that use expects.
        std::function<bool(HANDLE)> use;  // true when the call succeeded
    };
    const auto event = [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); };
    const auto port = [] { return CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0); };
    const case_row rows[] = {
        {"SetEvent", event, [](HANDLE h) { return SetEvent(h) == TRUE; }},
        {"ResetEvent", event, [](HANDLE h) { return ResetEvent(h) == TRUE; }},
        {"WaitForSingleObject", event, [](HANDLE h) { return WaitForSingleObject(h, 0) != WAIT_FAILED; }},
        {"WaitForMultipleObjects", event,
         [](HANDLE h) { return WaitForMultipleObjects(1, &h, FALSE, 0) != WAIT_FAILED; }},
        {"PostQueuedCompletionStatus", port,
         [](HANDLE h) { return PostQueuedCompletionStatus(h, 1, 2, nullptr) == TRUE; }},
        {"GetQueuedCompletionStatus", port,
         [](HANDLE h) {
             DWORD bytes;
             ULONG_PTR key;
             OVERLAPPED* overlapped;
             // An empty port with a timeout of 0 fails with WAIT_TIMEOUT, which still counts as a
             // successful use of a live handle.
             return GetQueuedCompletionStatus(h, &bytes, &key, &overlapped, 0) == TRUE ||
                    GetLastError() == WAIT_TIMEOUT;
         }},
    };
    for (const case_row& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            HANDLE handle = row.make();
            BOOST_REQUIRE(handle != nullptr);
            // Two uses before the close, so any look-up remembered from an earlier call is in
            // place when the handle is closed.
            BOOST_TEST(row.use(handle));
            BOOST_TEST(row.use(handle));
            // Still alive after the close, as while a wait in progress holds it.
            std::shared_ptr<pal::kernel_object> holder = pal::find_object(handle);
            // Joined at once, so the close has finished on the other thread before the old value
            // is used here.
            std::thread([handle] { CloseHandle(handle); }).join();
            HANDLE newer = row.make();  // made after the close: the old value must not reach it
            SetLastError(0);
            BOOST_TEST(!row.use(handle));
            BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
            // The newer handle still works, so the failed use of the old value did not land on it.
            BOOST_TEST(row.use(newer));
            CloseHandle(newer);
        }
    }
}
