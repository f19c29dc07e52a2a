/*
 * Tests how soul::llio_request runs overlapped reads on loopback TCP and UDP sockets driven by a
 * soul::asyncore loop. hooked_request records its completion callback and each hook it reaches
 * into a vector that it shares with the test. Each test starts a read, then ends it in some way:
 * by sending data, shutting down or closing the peer, cancelling, deleting the request, or making
 * a hook throw. It then steps the loop or calls finish, and compares the recorded events, the
 * request's state and the logger's text with what it expects. Two tables drive the cases: one
 * covers how a real read ends, and the other hands update_state each outcome of an overlapped call
 * directly.
 */
#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "support/loop_stepping.hpp"
#include "support/loopback.h"
#include "support/recording_logger.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/interrupted_exception.hpp"
#include "soul/loop/llio_request.hpp"

namespace data = boost::unit_test::data;
using loopback::as_handle;

namespace {

// Notes the callback and every hook in order.
class hooked_request final : public soul::llio_request {
public:
    // The constructor hands the base the static note_callback with this as its context, so the
    // completion callback lands here. The tables expect "callback" to come before any hook.
    hooked_request(soul::asyncore& core, HANDLE handle, std::vector<std::string>& events)
        : soul::llio_request(core, handle, &hooked_request::note_callback, this), events(events) {}

    // Bound to the fixture's vector, so the request must not outlive it.
    std::vector<std::string>& events;
    // Every read uses this buffer at its full size, except the datagram test, which offers only 4
    // bytes.
    char buffer[4096] = {};
    int rearm = 0;  // how many times on_transferred starts the next read
    bool throw_on_transferred = false;

private:
    static void note_callback(void* context) { static_cast<hooked_request*>(context)->events.push_back("callback"); }

    void on_transferred(unsigned long count) override {
        events.push_back("transferred:" + std::to_string(count));
        // The throw comes after the event is recorded, so "transferred:N" is the last thing the
        // throwing test sees.
        if (throw_on_transferred) throw std::runtime_error("hook failed");
        // Each time this runs it starts another read from inside the hook, so with rearm 1 the
        // request stays in progress and the table expects no "idle". The ReadFile log count then
        // becomes 1 + rearm.
        if (rearm > 0) {
            --rearm;
            read(buffer, sizeof buffer);
        }
    }
    void on_zero_transferred() override {
        events.push_back("zero");
        // Forwards to the base so that its handling still runs; the end-of-stream row expects
        // "end" right after "zero".
        soul::llio_request::on_zero_transferred();
    }
    void on_error(unsigned long code) override { events.push_back("error:" + std::to_string(code)); }
    void on_end_of_data() override { events.push_back("end"); }
    void on_idle() override { events.push_back("idle"); }
};

// Each test gets a fresh logger, a loop that logs to it and an empty event list.
struct request_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>();
    // Uses logger, so it must stay declared after logger.
    soul::asyncore loop{boost::shared_ptr<soul::logger_base>(logger)};
    std::vector<std::string> events;
};

// One row of the hook table: how the read on the server end of a TCP pair ends, the hooks
// that follow, and the request's state afterwards.
struct hook_case {
    std::string name;
    int rearm;
    // Runs after the first read has started and decides how that read ends.
    std::function<void(loopback::tcp_pair&, hooked_request&)> act;
    std::vector<std::string> events;
    // The state the request must reach once the hooks listed in events have run.
    int state;
};

std::ostream& operator<<(std::ostream& out, hook_case const& c) {
    return out << c.name;
}

void send_text(SOCKET s, std::string const& text) {
    // The whole text has to go out in one send call; a short send fails the test at once.
    BOOST_REQUIRE_EQUAL(send(s, text.data(), text.size(), 0), int(text.size()));
}

const hook_case hook_cases[] = {
    {"data: callback, on_transferred, on_idle",
     0,
     [](loopback::tcp_pair& pair, hooked_request&) { send_text(pair.client, "abc"); },
     {"callback", "transferred:3", "idle"},
     soul::llio_request::state_idle},
    {"data, the hook reads again: no on_idle",
     1,
     [](loopback::tcp_pair& pair, hooked_request&) { send_text(pair.client, "abc"); },
     {"callback", "transferred:3"},
     soul::llio_request::state_in_progress},
    {"end of the stream: on_zero_transferred, on_end_of_data, no on_idle",
     0,
     [](loopback::tcp_pair& pair, hooked_request&) { shutdown(pair.client, SD_SEND); },
     {"callback", "zero", "end"},
     soul::llio_request::state_idle},
    {"the handle closed under the read: on_error only",
     0,
     [](loopback::tcp_pair& pair, hooked_request&) {
         // Closing the server socket under the pending read makes it end in error, and the row
         // expects only on_error after the callback.
         closesocket(pair.server);
         pair.server = INVALID_SOCKET;
     },
     {"callback", "error:995"},
     soul::llio_request::state_idle},
    {"cancelled: idle, no callback and no hooks",
     0,
     [](loopback::tcp_pair& pair, hooked_request& request) {
         // The cancel comes before the data, so the data reaches nothing and the row expects no
         // events at all.
         request.cancel();
         send_text(pair.client, "abc");
     },
     {},
     soul::llio_request::state_idle},
};

}  // namespace

BOOST_DATA_TEST_CASE(completion_hooks, data::make(hook_cases), c) {
    request_fixture f;
    loopback::tcp_pair pair;
    hooked_request request(f.loop, as_handle(pair.server), f.events);
    request.rearm = c.rearm;
    request.read(request.buffer, sizeof request.buffer);
    BOOST_REQUIRE_EQUAL(request.state(), int(soul::llio_request::state_in_progress));
    c.act(pair, request);
    // Waits for both the event count and the state, because in the rearm row events arrive while
    // the state stays in progress.
    BOOST_REQUIRE(loop_stepping::step_until(
        f.loop, [&] { return f.events.size() >= c.events.size() && request.state() == c.state; }));
    // Three more zero-timeout steps give any stray completion a chance to add events before the
    // comparison.
    for (int i = 0; i < 3; ++i) f.loop.process(0);  // nothing further arrives
    BOOST_CHECK_EQUAL(request.state(), c.state);
    BOOST_CHECK_EQUAL_COLLECTIONS(f.events.begin(), f.events.end(), c.events.begin(), c.events.end());
    // Whatever is still in progress is cancelled without further hooks.
    const std::size_t noted = f.events.size();
    // In the rearm row a read is still pending here; force_idle must end it without adding events.
    request.force_idle();
    BOOST_CHECK_EQUAL(f.events.size(), noted);
    // Level 95 logs one "Calling ReadFile()" line per read: the first read, plus one for each
    // rearm.
    BOOST_CHECK_EQUAL(f.logger->count(95, "Calling ReadFile()\n"), 1 + c.rearm);
}

BOOST_FIXTURE_TEST_CASE(a_datagram_longer_than_the_buffer_is_an_error_with_the_buffer_full, request_fixture) {
    loopback::udp_pair pair;
    hooked_request request(loop, as_handle(pair.second), events);
    // Only 4 of the buffer's bytes are offered, while the datagram sent next carries 10.
    request.read(request.buffer, 4);
    send_text(pair.first, "0123456789");
    BOOST_REQUIRE_NO_THROW(request.finish(20000));
    // The first four bytes, "0123", fill the buffer, the error is ERROR_MORE_DATA, and only
    // on_error follows the callback.
    BOOST_CHECK_EQUAL(request.bytes(), 4u);
    BOOST_CHECK_EQUAL(request.error(), static_cast<DWORD>(ERROR_MORE_DATA));
    BOOST_CHECK_EQUAL(std::string(request.buffer, 4), "0123");
    std::vector<std::string> expected{"callback", "error:234"};
    BOOST_CHECK_EQUAL_COLLECTIONS(events.begin(), events.end(), expected.begin(), expected.end());
}

namespace {

// Couples the request to delete with a flag, so the test can tell the callback ran even though
// nothing else can be recorded afterwards.
struct deleting_context {
    hooked_request* request = nullptr;
    bool called = false;
};

void delete_request(void* context) {
    deleting_context* deleting = static_cast<deleting_context*>(context);
    deleting->called = true;
    // Deletes the request from inside its own completion callback; nothing may touch it after this
    // returns.
    delete deleting->request;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_request_destroyed_in_its_own_callback_gets_no_hooks, request_fixture) {
    loopback::tcp_pair pair;
    deleting_context context;
    context.request = new hooked_request(loop, as_handle(pair.server), events);
    // Replaces note_callback, so not even "callback" is recorded; events stays empty only if no
    // hook ran.
    context.request->set_callback(&delete_request, &context);
    context.request->read(context.request->buffer, sizeof context.request->buffer);
    send_text(pair.client, "abc");
    BOOST_REQUIRE(loop_stepping::step_until(loop, [&] { return context.called; }));
    for (int i = 0; i < 3; ++i) loop.process(0);
    BOOST_CHECK(events.empty());  // on_transferred and on_idle would have touched the freed request
}

namespace {

// Destroys the request inside a frame whose zeroed area covers the stack that the failed
// delivery used; true when the destruction wrote nothing there.
__attribute__((noinline)) bool destroy_leaving_the_stack_alone(std::unique_ptr<hooked_request>& request) {
    // volatile keeps the compiler from dropping the zeroing stores and the loads that check them.
    // noinline keeps this frame separate, placed over the stack that the failed delivery used.
    volatile unsigned char area[65536];
    for (std::size_t i = 0; i < sizeof area; ++i) area[i] = 0;
    request.reset();
    for (std::size_t i = 0; i < sizeof area; ++i)
        if (area[i] != 0) return false;
    return true;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_hook_that_throws_leaves_no_guard_behind, request_fixture) {
    loopback::tcp_pair pair;
    auto request = std::make_unique<hooked_request>(loop, as_handle(pair.server), events);
    request->throw_on_transferred = true;
    request->read(request->buffer, sizeof request->buffer);
    send_text(pair.client, "abc");
    // finish passes the hook's runtime_error on to the caller; no "idle" follows.
    BOOST_CHECK_THROW(request->finish(20000), std::runtime_error);
    BOOST_CHECK(destroy_leaving_the_stack_alone(request));
    std::vector<std::string> expected{"callback", "transferred:3"};
    BOOST_CHECK_EQUAL_COLLECTIONS(events.begin(), events.end(), expected.begin(), expected.end());
}

BOOST_FIXTURE_TEST_CASE(finish_gives_up_when_a_step_times_out, request_fixture) {
    loopback::tcp_pair pair;
    hooked_request request(loop, as_handle(pair.server), events);
    request.read(request.buffer, sizeof request.buffer);
    // With a zero timeout the step finds nothing, so finish throws interrupted_exception and
    // leaves the read pending.
    BOOST_CHECK_THROW(request.finish(0), soul::interrupted_exception);
    BOOST_CHECK_EQUAL(request.state(), int(soul::llio_request::state_in_progress));
    // The read is still there: it completes later.
    send_text(pair.client, "x");
    // The same pending read takes the later single byte, so bytes() is 1.
    BOOST_REQUIRE_NO_THROW(request.finish(20000));
    BOOST_CHECK_EQUAL(request.bytes(), 1u);
}

BOOST_FIXTURE_TEST_CASE(the_destructor_cancels_and_waits_without_hooks, request_fixture) {
    loopback::tcp_pair pair;
    {
        hooked_request request(loop, as_handle(pair.server), events);
        request.read(request.buffer, sizeof request.buffer);
    }
    // Leaving the scope cancels and waits inside the destructor; none of the hooks run.
    BOOST_CHECK(events.empty());
    // The socket is free for a new request.
    hooked_request again(loop, as_handle(pair.server), events);
    again.read(again.buffer, sizeof again.buffer);
    send_text(pair.client, "abc");
    BOOST_REQUIRE_NO_THROW(again.finish(20000));
    BOOST_CHECK_EQUAL(again.bytes(), 3u);
}

namespace {

// One log line: a single line end, at the end, and no CR (error texts bring CR LF along).
bool is_one_line(std::string const& text) {
    // Exactly one newline, and it must be last: "ok\n" passes; "ok\r\n" fails on the CR, and
    // "a\nb\n" fails because the first newline is not last.
    return !text.empty() && text.find('\n') == text.size() - 1 && text.find('\r') == std::string::npos;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_failed_cancel_is_logged_and_thrown_and_the_destructor_survives_it, request_fixture) {
    loopback::tcp_pair pair;
    {
        hooked_request request(loop, as_handle(pair.server), events);
        request.read(request.buffer, sizeof request.buffer);
        closesocket(pair.server);  // completes the read with 995, not yet delivered
        pair.server = INVALID_SOCKET;
        // The read has already completed, so cancel fails, logs one line at level 20 and throws.
        BOOST_CHECK_THROW(request.cancel(), std::runtime_error);
        BOOST_CHECK_EQUAL(logger->count(20, "llio_request::cancel():Couldn't cancel I/O: (0x00000006) "), 1);
        BOOST_CHECK(is_one_line(logger->text(20)));  // the error text's own CR LF is not in it
    }
    BOOST_CHECK(events.empty());  // cancelling: the 995 reaches no hook
}

BOOST_FIXTURE_TEST_CASE(a_read_that_fails_at_once_with_an_unexpected_error_throws, request_fixture) {
    // Bound but never connected, so the read fails at once instead of going pending.
    SOCKET unconnected = loopback::make_bound_socket(SOCK_STREAM);
    {
        hooked_request request(loop, as_handle(unconnected), events);
        std::string text;
        try {
            request.read(request.buffer, sizeof request.buffer);
        } catch (std::runtime_error const& error) {
            text = error.what();
        }
        BOOST_CHECK_EQUAL(text.substr(0, 30), "Async I/O failed: (0x00002749)");
        // After the failure the request is idle, and no hooks ran.
        BOOST_CHECK(request.idle());
    }
    BOOST_CHECK(events.empty());
    // Closed only after the request's scope has ended.
    closesocket(unconnected);
}

BOOST_FIXTURE_TEST_CASE(binding_a_handle_twice_raises_nothing, request_fixture) {
    loopback::tcp_pair pair;
    hooked_request first(loop, as_handle(pair.server), events);
    // A second request on a handle that is already bound constructs without throwing.
    BOOST_CHECK_NO_THROW(hooked_request second(loop, as_handle(pair.server), events));
    hooked_request later(loop, nullptr, events);
    // A request made without a handle can take one later through file() and still complete a read.
    BOOST_CHECK_NO_THROW(later.file(as_handle(pair.server)));
    later.read(later.buffer, sizeof later.buffer);
    send_text(pair.client, "abc");
    BOOST_REQUIRE_NO_THROW(later.finish(20000));
    BOOST_CHECK_EQUAL(later.bytes(), 3u);
}

namespace {

// One row of the table of overlapped-call outcomes handed to update_state.
struct outcome_case {
    std::string name;
    // The BOOL that update_state receives as the call's result.
    int result;
    // Set as the thread's last error just before update_state is called.
    DWORD error;
    int state;
    // 0 means the row expects no log line; otherwise it is the level whose text must contain
    // log_start.
    int log_level;
    std::string log_start;
    std::vector<std::string> events;
    // The expected prefix of the exception text, or empty when nothing should be thrown.
    std::string thrown;
};

std::ostream& operator<<(std::ostream& out, outcome_case const& c) {
    return out << c.name;
}

// Int copies of the state constants, to keep the table rows short.
const int in_progress = soul::llio_request::state_in_progress;
const int idle = soul::llio_request::state_idle;

const outcome_case outcome_cases[] = {
    {"completed at once", TRUE, 0, in_progress, 95, "I/O request completed immediatley\n", {}, ""},
    {"pending", FALSE, ERROR_IO_PENDING, in_progress, 95, "Op: Low level I/O request in progress\n", {}, ""},
    {"more data", FALSE, ERROR_MORE_DATA, in_progress, 0, "", {}, ""},
    {"connection gone",
     FALSE,
     ERROR_NETNAME_DELETED,
     idle,
     30,
     "Op: IDLE due to ERROR_NETNAME_DELETED\n",
     {"error:64"},
     ""},
    {"no system resources",
     FALSE,
     ERROR_NO_SYSTEM_RESOURCES,
     idle,
     20,
     "Async I/O failed due to limited operating system resources.Op: (0x000005aa) ",
     {"error:1450"},
     ""},
    {"working set quota",
     FALSE,
     ERROR_WORKING_SET_QUOTA,
     idle,
     20,
     "Async I/O failed due to limited operating system resources.Op: (0x000005ad) ",
     {"error:1453"},
     ""},
    {"anything else", FALSE, ERROR_ACCESS_DENIED, idle, 0, "", {}, "Async I/O failed: (0x00000005) "},
};

}  // namespace

BOOST_DATA_TEST_CASE(outcomes_of_an_overlapped_call, data::make(outcome_cases), c) {
    request_fixture f;
    // No handle and no real I/O: only update_state's handling of the row is under test.
    hooked_request request(f.loop, nullptr, f.events);
    SetLastError(c.error);
    std::string thrown;
    try {
        // "Op" is the operation name, and the expected log lines begin with it.
        request.update_state(c.result, "Op");
    } catch (std::runtime_error const& error) {
        thrown = error.what();
    }
    // A prefix match, paired with the emptiness check on the next line, so that an empty
    // expectation matches only when nothing was thrown.
    BOOST_CHECK_EQUAL(thrown.substr(0, c.thrown.size()), c.thrown);
    BOOST_CHECK_EQUAL(thrown.empty(), c.thrown.empty());
    BOOST_CHECK_EQUAL(request.state(), c.state);
    BOOST_CHECK_EQUAL_COLLECTIONS(f.events.begin(), f.events.end(), c.events.begin(), c.events.end());
    if (c.log_level != 0) {
        const std::string text = f.logger->text(c.log_level);
        const std::size_t at = text.find(c.log_start);
        BOOST_REQUIRE_NE(at, std::string::npos);
        // From where log_start is found, the rest of that level's text must be a single line.
        BOOST_CHECK_MESSAGE(is_one_line(text.substr(at)), text.substr(at));
    }
    // Levels 20 and 30 stay empty unless the row logs there; the "pending" row, for example,
    // writes only at level 95.
    for (int level : {20, 30})
        if (level != c.log_level) BOOST_CHECK_EQUAL(f.logger->text(level), "");
    // No real I/O stands behind it: its completion is delivered by hand.
    request.completed(0, TRUE);
}
