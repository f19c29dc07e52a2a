#include <boost/test/unit_test.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_object.h"
#include "pal/windows.h"

namespace {

// A kernel object that no wait or event call accepts.
class plain_object : public pal::kernel_object {};

// Closes the handle at the end of a test.
struct handle_guard {
    HANDLE handle;
    ~handle_guard() {
        if (handle) CloseHandle(handle);
    }
};

// The counter of an unnamed event's eventfd, as the system reports it: how many writes have
// reached it since it was last read.
unsigned long long eventfd_count(HANDLE event) {
    const int descriptor = pal::find_object(event)->wait_descriptor();
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
    std::string field;
    while (info >> field)
        if (field == "eventfd-count:") {
            std::string value;
            info >> value;
            return std::stoull(value, nullptr, 16);
        }
    BOOST_FAIL("no eventfd-count for the event");
    return 0;
}

// Whether the thread (once its id is known) sleeps in a poll within the time given, as the
// system call it is blocked in, read from /proc, tells.
bool polls_within(const std::atomic<pid_t>& thread_id, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const pid_t id = thread_id.load()) {
            std::ifstream call("/proc/self/task/" + std::to_string(id) + "/syscall");
            long number = -1;
            if (call >> number && (number == SYS_poll || number == SYS_ppoll)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

// Setting an event writes its counter only while a wait polls it, and setting a set event
// never does: with no waiter the counter keeps what creation gave it, a wait still finds the
// signal, and one reset or one wait of an auto-reset event takes it.
BOOST_AUTO_TEST_CASE(setting_a_set_event_again_writes_nothing) {
    for (BOOL manual_reset : {TRUE, FALSE}) {
        for (BOOL initial_state : {TRUE, FALSE}) {
            BOOST_TEST_CONTEXT("manual " << manual_reset << ", initial " << initial_state) {
                handle_guard event{CreateEventW(nullptr, manual_reset, initial_state, nullptr)};
                BOOST_REQUIRE(event.handle != nullptr);
                for (int i = 0; i < 3; ++i) BOOST_REQUIRE(SetEvent(event.handle));
                BOOST_TEST(eventfd_count(event.handle) == (initial_state ? 1u : 0u));
                if (manual_reset)
                    BOOST_REQUIRE(ResetEvent(event.handle));
                else
                    BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_OBJECT_0);
                BOOST_TEST(eventfd_count(event.handle) == 0u);
                BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT);
                BOOST_REQUIRE(ResetEvent(event.handle));
                BOOST_REQUIRE(SetEvent(event.handle));
                BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_OBJECT_0);
            }
        }
    }
}

// A set while another thread polls the event writes the counter once and wakes that thread;
// sets after it write nothing more.
BOOST_AUTO_TEST_CASE(setting_an_event_a_thread_waits_on_wakes_it_with_one_write) {
    for (BOOL manual_reset : {TRUE, FALSE}) {
        BOOST_TEST_CONTEXT("manual " << manual_reset) {
            handle_guard event{CreateEventW(nullptr, manual_reset, FALSE, nullptr)};
            BOOST_REQUIRE(event.handle != nullptr);
            std::atomic<DWORD> waited{WAIT_FAILED};
            std::atomic<pid_t> waiter_id{0};
            std::thread waiter([&] {
                waiter_id = static_cast<pid_t>(::syscall(SYS_gettid));
                waited = WaitForSingleObject(event.handle, 10000);
            });
            BOOST_TEST(polls_within(waiter_id, std::chrono::seconds(5)));
            for (int i = 0; i < 3; ++i) BOOST_REQUIRE(SetEvent(event.handle));
            waiter.join();
            BOOST_TEST(waited.load() == WAIT_OBJECT_0);
            BOOST_TEST(eventfd_count(event.handle) == (manual_reset ? 1u : 0u));
        }
    }
}

BOOST_AUTO_TEST_CASE(created_event_starts_in_its_initial_state_and_resets_as_its_kind) {
    struct case_row {
        BOOL manual_reset;
        BOOL initial_state;
        DWORD first_wait;
        DWORD second_wait;
    };
    const case_row rows[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // a wait leaves a manual-reset event signalled
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // the first wait takes an auto-reset event
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const case_row& row : rows) {
        BOOST_TEST_CONTEXT("manual " << row.manual_reset << ", initial " << row.initial_state) {
            handle_guard event{CreateEventW(nullptr, row.manual_reset, row.initial_state, nullptr)};
            BOOST_REQUIRE(event.handle != nullptr);
            BOOST_TEST(WaitForSingleObject(event.handle, 0) == row.first_wait);
            BOOST_TEST(WaitForSingleObject(event.handle, 0) == row.second_wait);
        }
    }
}

BOOST_AUTO_TEST_CASE(set_and_reset_follow_the_event_kind) {
    enum operation { set, reset, wait };
    struct case_row {
        const char* name;
        BOOL manual_reset;
        std::vector<operation> operations;
        std::vector<DWORD> wait_results;  // one per wait, in order
    };
    const case_row rows[] = {
        {"manual: set stays until reset", TRUE, {set, wait, wait, reset, wait}, {0, 0, WAIT_TIMEOUT}},
        {"manual: two sets, one reset", TRUE, {set, set, reset, wait}, {WAIT_TIMEOUT}},
        {"manual: reset of a reset event", TRUE, {reset, reset, wait, set, wait}, {WAIT_TIMEOUT, 0}},
        {"auto: two sets give one wake", FALSE, {set, set, wait, wait}, {0, WAIT_TIMEOUT}},
        {"auto: reset clears the signal", FALSE, {set, reset, wait}, {WAIT_TIMEOUT}},
        {"auto: set after taken", FALSE, {set, wait, set, wait, wait}, {0, 0, WAIT_TIMEOUT}},
    };
    for (const case_row& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            handle_guard event{CreateEventA(nullptr, row.manual_reset, FALSE, nullptr)};
            BOOST_REQUIRE(event.handle != nullptr);
            std::vector<DWORD> results;
            for (operation op : row.operations) {
                if (op == set) BOOST_TEST(SetEvent(event.handle) == TRUE);
                if (op == reset) BOOST_TEST(ResetEvent(event.handle) == TRUE);
                if (op == wait) results.push_back(WaitForSingleObject(event.handle, 0));
            }
            BOOST_TEST(results == row.wait_results, boost::test_tools::per_element());
        }
    }
}

BOOST_AUTO_TEST_CASE(event_calls_refuse_named_auto_reset_events_and_handles_that_are_not_events) {
    // Named events are manual-reset only (named_tests.cpp covers the named ones).
    SetLastError(0);
    BOOST_TEST(CreateEventW(nullptr, FALSE, FALSE, L"eventTicker") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_NOT_SUPPORTED);
    SetLastError(0);
    BOOST_TEST(CreateEventA(nullptr, FALSE, FALSE, "eventTicker") == nullptr);
    BOOST_TEST(GetLastError() == ERROR_NOT_SUPPORTED);

    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOST_REQUIRE(closed != nullptr);
    BOOST_REQUIRE(CloseHandle(closed));
    handle_guard other{pal::insert_handle(std::make_shared<plain_object>())};
    const struct {
        const char* name;
        HANDLE handle;
    } rows[] = {
        {"null", nullptr}, {"closed", closed}, {"not an event", other.handle}, {"invalid", INVALID_HANDLE_VALUE}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            SetLastError(0);
            BOOST_TEST(SetEvent(row.handle) == FALSE);
            BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
            SetLastError(0);
            BOOST_TEST(ResetEvent(row.handle) == FALSE);
            BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
        }
    }
}

BOOST_AUTO_TEST_CASE(auto_reset_event_releases_one_waiter_per_set) {
    handle_guard event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    BOOST_REQUIRE(event.handle != nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event.handle, 60000) == WAIT_OBJECT_0) ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BOOST_TEST(SetEvent(event.handle) == TRUE);
    for (int i = 0; i < 6000 && woken.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Give a wrongly woken second waiter time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    BOOST_TEST(woken.load() == 1);
    BOOST_TEST(SetEvent(event.handle) == TRUE);
    for (std::thread& waiter : waiters) waiter.join();
    BOOST_TEST(woken.load() == 2);
    BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT);
}

BOOST_AUTO_TEST_CASE(critical_section_is_recursive_and_excludes_other_threads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);

    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BOOST_TEST(!entered.load());  // still held once by this thread
    LeaveCriticalSection(&section);
    other.join();
    BOOST_TEST(entered.load());

    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    for (std::thread& worker : workers) worker.join();
    BOOST_TEST(counter == 80000);
    DeleteCriticalSection(&section);
}

// Sets, resets and polling waits racing on one event leave its counter in step with its state:
// once the threads stop, a reset event has its counter read back (a later wait times out
// instead of waking for nothing) and a set one is found by a wait of no time.
BOOST_AUTO_TEST_CASE(racing_sets_resets_and_waits_leave_the_counter_in_step) {
    for (BOOL manual_reset : {TRUE, FALSE}) {
        BOOST_TEST_CONTEXT("manual " << manual_reset) {
            handle_guard event{CreateEventW(nullptr, manual_reset, FALSE, nullptr)};
            BOOST_REQUIRE(event.handle != nullptr);
            std::atomic<bool> stop{false};
            std::atomic<int> failures{0};
            const auto until_stopped = [&](auto call) {
                return std::thread([&, call] {
                    while (!stop.load())
                        if (!call()) ++failures;
                });
            };
            std::vector<std::thread> threads;
            threads.push_back(until_stopped([&] { return SetEvent(event.handle) == TRUE; }));
            threads.push_back(until_stopped([&] { return ResetEvent(event.handle) == TRUE; }));
            for (int i = 0; i < 2; ++i)
                threads.push_back(until_stopped([&] { return WaitForSingleObject(event.handle, 1) != WAIT_FAILED; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            stop = true;
            for (std::thread& t : threads) t.join();
            BOOST_TEST(failures.load() == 0);
            BOOST_REQUIRE(ResetEvent(event.handle));
            BOOST_TEST(eventfd_count(event.handle) == 0u);
            BOOST_TEST(WaitForSingleObject(event.handle, 20) == WAIT_TIMEOUT);
            BOOST_REQUIRE(SetEvent(event.handle));
            BOOST_TEST(WaitForSingleObject(event.handle, 0) == WAIT_OBJECT_0);
        }
    }
}

// Two threads hand a turn back and forth through two auto-reset events, each waiting long for
// its turn: every set reaches a waiter whether it comes before the waiter's poll starts, while
// the poll starts or during the poll, so no round waits out its time.
BOOST_AUTO_TEST_CASE(a_set_wakes_a_waiter_whenever_it_comes_around_its_poll) {
    handle_guard ping{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    handle_guard pong{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const int rounds = 5000;
    const DWORD long_wait = 10000;
    std::atomic<int> missed{0};
    std::thread other([&] {
        for (int i = 0; i < rounds; ++i) {
            if (WaitForSingleObject(ping.handle, long_wait) != WAIT_OBJECT_0) ++missed;
            SetEvent(pong.handle);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        SetEvent(ping.handle);
        if (WaitForSingleObject(pong.handle, long_wait) != WAIT_OBJECT_0) ++missed;
    }
    other.join();
    BOOST_TEST(missed.load() == 0);
    BOOST_CHECK(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(long_wait));
}

// What a poll announced on an event finds: the counter written whenever the event is signalled,
// whether the set came before the poll's start or during the poll, and read back by a reset.
BOOST_AUTO_TEST_CASE(an_announced_poll_finds_the_counter_written_while_the_event_is_signalled) {
    for (bool set_before_poll : {true, false}) {
        BOOST_TEST_CONTEXT((set_before_poll ? "set before the poll" : "set during the poll")) {
            handle_guard event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
            std::shared_ptr<pal::kernel_object> object = pal::find_object(event.handle);
            if (set_before_poll) BOOST_REQUIRE(SetEvent(event.handle));
            BOOST_TEST(eventfd_count(event.handle) == 0u);
            object->begin_poll();
            if (!set_before_poll) BOOST_REQUIRE(SetEvent(event.handle));
            BOOST_TEST(eventfd_count(event.handle) == 1u);
            BOOST_REQUIRE(ResetEvent(event.handle));
            BOOST_TEST(eventfd_count(event.handle) == 0u);
            object->end_poll();
            BOOST_REQUIRE(SetEvent(event.handle));
            BOOST_TEST(eventfd_count(event.handle) == 0u);  // nobody polls: memory only
        }
    }
}
