/*
 * Checks that the PAL's WaitForSingleObject, WaitForMultipleObjects and
 * MsgWaitForMultipleObjectsEx report the results and last-error codes the Windows API defines.
 * Each case builds its events through event_set, which closes them when the case ends. The
 * message-wait cases start with empty_queue so that no stray thread message changes the result.
 * Several cases run a table of rows inside BOOST_TEST_CONTEXT, so a failing row is named in the
 * report. The threaded cases use a second std::thread to signal, post or close while the main
 * thread is blocked in a wait.
 */
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_object.h"
#include "pal/windows.h"
#include "support/empty_queue.h"
#include "support/loopback.h"

namespace {

// A kernel object that cannot be waited on.
class plain_object : public pal::kernel_object {};

// Events made for one test and closed at its end.
struct event_set {
    // Handle i is the i-th event created, so a row's index names one event in both the array and
    // the wait result.
    std::vector<HANDLE> handles;
    event_set(std::size_t count, BOOL manual_reset) {
        // Every event starts unsignalled, so only the events a test sets can satisfy a wait.
        for (std::size_t i = 0; i < count; ++i) handles.push_back(CreateEventW(nullptr, manual_reset, FALSE, nullptr));
    }
    ~event_set() {
        for (HANDLE handle : handles) CloseHandle(handle);
    }
    DWORD size() const { return static_cast<DWORD>(handles.size()); }
};

// A timeout in milliseconds for waits that another thread is expected to end, so a missed wake
// fails the test instead of hanging it.
const DWORD generous = 60000;

}  // namespace

// Each row sets some of four manual-reset events and polls them with a zero timeout; for example,
// setting events 1 and 2 must give WAIT_OBJECT_0 + 1, and setting none must give WAIT_TIMEOUT.
BOOST_AUTO_TEST_CASE(wait_for_multiple_objects_reports_the_lowest_signalled_index) {
    const struct {
        std::set<DWORD> signalled;
        DWORD expected;
    } rows[] = {
        {{}, WAIT_TIMEOUT},      {{2}, WAIT_OBJECT_0 + 2}, {{1, 2}, WAIT_OBJECT_0 + 1},
        {{0, 2}, WAIT_OBJECT_0}, {{3}, WAIT_OBJECT_0 + 3},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("signalled count " << row.signalled.size() << ", expected " << row.expected) {
            event_set events(4, TRUE);
            for (DWORD index : row.signalled) SetEvent(events.handles[index]);
            BOOST_TEST(WaitForMultipleObjects(events.size(), events.handles.data(), FALSE, 0) == row.expected);
            // A wait never changes a manual-reset object's state.
            BOOST_TEST(WaitForMultipleObjects(events.size(), events.handles.data(), FALSE, 0) == row.expected);
        }
    }
}

// Events 0 and 2 are set, and each successful wait resets only the event it reports. The first
// wait takes event 0, the message wait then finds only event 2, and the last wait finds none left.
BOOST_AUTO_TEST_CASE(waits_take_auto_reset_objects_one_at_a_time) {
    empty_queue queue;
    event_set events(3, FALSE);
    SetEvent(events.handles[0]);
    SetEvent(events.handles[2]);
    BOOST_TEST(WaitForMultipleObjects(3, events.handles.data(), FALSE, 0) == WAIT_OBJECT_0);
    BOOST_TEST(MsgWaitForMultipleObjectsEx(3, events.handles.data(), 0, QS_ALLINPUT, 0) == WAIT_OBJECT_0 + 2);
    BOOST_TEST(WaitForMultipleObjects(3, events.handles.data(), FALSE, 0) == WAIT_TIMEOUT);
}

// The tests expect WaitForMultipleObjects to accept at most 64 handles and
// MsgWaitForMultipleObjectsEx at most 63. They also expect a zero count and wait-all to be
// rejected by WaitForMultipleObjects, while a message wait with no handles is valid and times out
// on the empty queue.
BOOST_AUTO_TEST_CASE(handle_counts_beyond_the_limits_fail_with_87) {
    empty_queue queue;
    event_set events(65, TRUE);
    const struct {
        const char* name;
        DWORD count;
        BOOL wait_all;
        bool message_wait;
        DWORD expected;
        DWORD error;
    } rows[] = {
        {"multiple: 64 handles", 64, FALSE, false, WAIT_TIMEOUT, 0},
        {"multiple: 65 handles", 65, FALSE, false, WAIT_FAILED, ERROR_INVALID_PARAMETER},
        {"multiple: no handle", 0, FALSE, false, WAIT_FAILED, ERROR_INVALID_PARAMETER},
        {"multiple: wait all", 2, TRUE, false, WAIT_FAILED, ERROR_INVALID_PARAMETER},
        {"message: 63 handles", 63, FALSE, true, WAIT_TIMEOUT, 0},
        {"message: 64 handles", 64, FALSE, true, WAIT_FAILED, ERROR_INVALID_PARAMETER},
        {"message: no handle", 0, FALSE, true, WAIT_TIMEOUT, 0},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // The error is cleared first, so a passing call has to leave it at 0 rather than keep
            // an earlier row's code.
            SetLastError(0);
            DWORD result = row.message_wait
                               ? MsgWaitForMultipleObjectsEx(row.count, events.handles.data(), 0, 0xFF, MWMO_ALERTABLE)
                               : WaitForMultipleObjects(row.count, events.handles.data(), row.wait_all, 0);
            BOOST_TEST(result == row.expected);
            BOOST_TEST(GetLastError() == row.error);
        }
    }
    SetLastError(0);
    // The message wait rejects MWMO_WAITALL as well, with the same error as the wait-all row.
    BOOST_TEST(MsgWaitForMultipleObjectsEx(2, events.handles.data(), 0, 0xFF, MWMO_WAITALL) == WAIT_FAILED);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

// Four kinds of bad handle are checked: null, already closed, a live handle whose object cannot be
// waited on, and INVALID_HANDLE_VALUE.
BOOST_AUTO_TEST_CASE(handles_that_cannot_be_waited_on_fail_with_6) {
    empty_queue queue;
    event_set events(2, TRUE);
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    std::shared_ptr<pal::kernel_object> plain = std::make_shared<plain_object>();
    // The plain object gets a real handle-table entry, so this row checks the object's kind rather
    // than a lookup failure.
    HANDLE not_waitable = pal::insert_handle(plain);
    const struct {
        const char* name;
        HANDLE handle;
    } rows[] = {
        {"null", nullptr}, {"closed", closed}, {"not waitable", not_waitable}, {"invalid", INVALID_HANDLE_VALUE}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            SetLastError(0);
            BOOST_TEST(WaitForSingleObject(row.handle, 0) == WAIT_FAILED);
            BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
            // A bad handle fails the wait even behind a signalled one.
            SetEvent(events.handles[0]);
            // The signalled event comes first, so a wait that reported signals before checking
            // every handle would return WAIT_OBJECT_0 instead of failing.
            HANDLE mixed[] = {events.handles[0], row.handle};
            SetLastError(0);
            BOOST_TEST(WaitForMultipleObjects(2, mixed, FALSE, 0) == WAIT_FAILED);
            BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
            SetLastError(0);
            BOOST_TEST(MsgWaitForMultipleObjectsEx(2, mixed, 0, QS_ALLINPUT, 0) == WAIT_FAILED);
            BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
        }
    }
    CloseHandle(not_waitable);
}

// The queue takes the index just past the handles: with two handles a queued message reports
// WAIT_OBJECT_0 + 2, and with none it reports WAIT_OBJECT_0. A signalled handle is reported before
// the queue.
BOOST_AUTO_TEST_CASE(message_wait_reports_the_queue_after_the_handles) {
    empty_queue queue;
    event_set events(2, TRUE);
    const struct {
        const char* name;
        DWORD count;
        bool signal_second;
        bool post_message;
        DWORD wake_mask;
        DWORD expected;
    } rows[] = {
        {"nothing", 2, false, false, 0xFF, WAIT_TIMEOUT},
        {"message only", 2, false, true, 0xFF, WAIT_OBJECT_0 + 2},
        {"handle and message: handle first", 2, true, true, 0xFF, WAIT_OBJECT_0 + 1},
        {"no handle, message", 0, false, true, QS_ALLINPUT, WAIT_OBJECT_0},
        {"no handle, nothing", 0, false, false, QS_ALLINPUT, WAIT_TIMEOUT},
        {"mask without posted messages", 2, false, true, QS_KEY | QS_MOUSE, WAIT_TIMEOUT},
        {"all posted messages", 2, false, true, QS_ALLPOSTMESSAGE, WAIT_OBJECT_0 + 2},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // The queue is drained and event 1 is reset before each row, so a message or signal
            // left by the previous row cannot decide this one.
            empty_queue::drain();
            ResetEvent(events.handles[1]);
            if (row.signal_second) SetEvent(events.handles[1]);
            if (row.post_message) BOOST_REQUIRE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
            DWORD result =
                MsgWaitForMultipleObjectsEx(row.count, events.handles.data(), 0, row.wake_mask, MWMO_ALERTABLE);
            BOOST_TEST(result == row.expected);
            // The wait takes nothing out of the queue.
            BOOST_TEST(MsgWaitForMultipleObjectsEx(row.count, events.handles.data(), 0, row.wake_mask,
                                                   MWMO_ALERTABLE) == row.expected);
        }
    }
    // A message wait with no handle array and a zero count must still poll the queue and time out.
    empty_queue::drain();
    BOOST_TEST(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0) == WAIT_TIMEOUT);
}

// Each wait must block for its full 100 ms, so together they take at least 200 ms on the monotonic
// clock.
BOOST_AUTO_TEST_CASE(a_wait_times_out_with_258_after_its_time) {
    empty_queue queue;
    event_set events(1, TRUE);
    auto started = std::chrono::steady_clock::now();
    BOOST_TEST(WaitForSingleObject(events.handles[0], 100) == WAIT_TIMEOUT);
    BOOST_TEST(MsgWaitForMultipleObjectsEx(1, events.handles.data(), 100, QS_ALLINPUT, 0) == WAIT_TIMEOUT);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    BOOST_TEST(waited.count() >= 200);
}

// The waker thread sleeps 50 ms first, so the main thread is already blocked when it wakes it. A
// SetEvent must report index 1 and a posted message index 2.
BOOST_AUTO_TEST_CASE(another_thread_wakes_a_message_wait) {
    empty_queue queue;
    event_set events(2, TRUE);
    const DWORD waiting_thread = GetCurrentThreadId();
    const struct {
        const char* name;
        bool by_message;
        DWORD expected;
    } rows[] = {{"SetEvent", false, WAIT_OBJECT_0 + 1}, {"PostThreadMessageW", true, WAIT_OBJECT_0 + 2}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            empty_queue::drain();
            ResetEvent(events.handles[1]);
            // The waker writes posted through the reference, and it is read only after join.
            BOOL posted = FALSE;
            std::thread waker([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (row.by_message)
                    posted = PostThreadMessageW(waiting_thread, WM_APP + 1, 5, 6);
                else
                    posted = SetEvent(events.handles[1]);
            });
            DWORD result = MsgWaitForMultipleObjectsEx(2, events.handles.data(), generous, 0xFF, MWMO_ALERTABLE);
            waker.join();
            BOOST_TEST(posted == TRUE);
            BOOST_TEST(result == row.expected);
        }
    }
}

// The closer thread closes the only handle 50 ms into a 300 ms wait. The test expects that wait to
// run to its timeout rather than fail, and the next wait, made after the close, to fail.
BOOST_AUTO_TEST_CASE(a_closed_handle_stays_waitable_for_a_wait_already_in_progress) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CloseHandle(event);
    });
    // The wait holds the object; closing the handle does not break it.
    BOOST_TEST(WaitForSingleObject(event, 300) == WAIT_TIMEOUT);
    closer.join();
    BOOST_TEST(WaitForSingleObject(event, 0) == WAIT_FAILED);
}

// A wait on an event that the requests of a port's sockets set serves those sockets from the
// port's set; another thread that closes the socket and the port meanwhile ends the read with
// 995, which sets the event, and the wait, still in the set, ends on it and finds the next
// round quiet.
BOOST_AUTO_TEST_CASE(a_wait_serving_a_port_whose_socket_and_port_another_thread_closes_ends_on_the_event) {
    // Twenty rounds with delays of 0 to 3 ms (round % 4) vary how the close races the wait that is
    // already running.
    loopback::winsock_session session;
    for (int round = 0; round < 20; ++round) {
        BOOST_TEST_CONTEXT("round " << round) {
            loopback::tcp_pair pair;
            HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
            BOOST_REQUIRE(port != nullptr);
            BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(pair.server), port, 1, 0) == port);
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            char buffer[16];
            OVERLAPPED read = {};
            read.hEvent = event;
            // Nothing is sent on the pair, so the overlapped read has to pend; that pending read
            // is the request the close later aborts.
            BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read));
            BOOST_REQUIRE(GetLastError() == ERROR_IO_PENDING);
            const SOCKET server = pair.server;
            // The pair stops holding the server socket, so from here only the closer thread closes
            // it.
            pair.server = INVALID_SOCKET;
            std::thread closer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
                closesocket(server);
                CloseHandle(port);
            });
            BOOST_TEST(WaitForSingleObject(event, generous) == WAIT_OBJECT_0);
            closer.join();
            // The OVERLAPPED's Internal field holds the request's final status.
            BOOST_TEST(read.Internal == ERROR_OPERATION_ABORTED);
            BOOST_REQUIRE(ResetEvent(event));
            // Once reset, the event must stay unsignalled, which shows that no second completion
            // sets it after the abort.
            BOOST_TEST(WaitForSingleObject(event, 10) == WAIT_TIMEOUT);
            CloseHandle(event);
        }
    }
}
