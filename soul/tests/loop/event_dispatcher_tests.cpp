#include <boost/test/unit_test.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "pal/windows.h"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/loop/notify_event.hpp"
#include "soul/loop/waitable_object.hpp"
#include "support/empty_queue.h"
#include "support/pal_internals.h"
#include "support/recording_logger.hpp"

namespace {

// A waitable object on its own manual-reset event that notes each call and resets its event,
// as served objects do.
class recorded_object : public soul::waitable_object {
public:
    recorded_object(soul::event_dispatcher& dispatcher, std::string name, std::vector<std::string>& served)
        : soul::waitable_object(dispatcher, CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          name_(std::move(name)),
          served_(served) {}
    ~recorded_object() { CloseHandle(handle_); }
    void on_signalled() override {
        served_.push_back(name_);
        ResetEvent(handle_);
    }
    void signal() { SetEvent(handle_); }

private:
    std::string name_;
    std::vector<std::string>& served_;
};

// A dispatcher that notes every message it is handed before dispatching it.
class recording_dispatcher : public soul::event_dispatcher {
public:
    using soul::event_dispatcher::event_dispatcher;
    std::vector<UINT> messages;

protected:
    void process_message(tagMSG& message) override {
        messages.push_back(message.message);
        soul::event_dispatcher::process_message(message);
    }
};

// The test thread's queue exists and is empty for each test, and is left empty.
struct fixture : empty_queue {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>();
    std::vector<std::string> served;
};

// Calls process(0) until it times out; returns how many calls served something.
int process_until_idle(soul::event_dispatcher& dispatcher) {
    int calls = 0;
    while (dispatcher.process(0)) ++calls;
    return calls;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_wait_that_times_out_returns_false_and_serves_nothing, fixture) {
    soul::event_dispatcher empty(logger);
    BOOST_TEST(empty.process(0) == false);
    BOOST_TEST(empty.process(50) == false);

    soul::event_dispatcher dispatcher(logger);
    recorded_object first(dispatcher, "first", served);
    recorded_object second(dispatcher, "second", served);
    dispatcher.cancel_all();
    BOOST_TEST(dispatcher.process(0) == false);
    BOOST_TEST(served.empty());
    BOOST_TEST(!dispatcher.quit_signalled());
}

BOOST_FIXTURE_TEST_CASE(each_call_serves_the_lowest_signalled_object_only, fixture) {
    const struct {
        std::vector<int> signalled;
        std::vector<std::string> served;
    } rows[] = {
        {{}, {}},
        {{1}, {"b"}},
        {{2, 0}, {"a", "c"}},
        {{2, 1, 0}, {"a", "b", "c"}},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("signalled " << row.signalled.size() << " objects") {
            served.clear();
            soul::event_dispatcher dispatcher(logger);
            recorded_object a(dispatcher, "a", served), b(dispatcher, "b", served), c(dispatcher, "c", served);
            recorded_object* objects[] = {&a, &b, &c};
            for (int index : row.signalled) objects[index]->signal();
            // One object per call: after the first call only the lowest has been served.
            if (!row.signalled.empty()) {
                BOOST_TEST(dispatcher.process(0) == true);
                BOOST_TEST(served.size() == 1u);
            }
            process_until_idle(dispatcher);
            BOOST_TEST(served == row.served, boost::test_tools::per_element());
        }
    }
}

namespace {

// An object that stops with work left, as a busy port does: it stays signalled and yields.
class yielding_object : public soul::waitable_object {
public:
    yielding_object(soul::event_dispatcher& dispatcher, std::vector<std::string>& served)
        : soul::waitable_object(dispatcher, CreateEventW(nullptr, TRUE, TRUE, nullptr)), served_(served) {}
    ~yielding_object() { CloseHandle(handle_); }
    void on_signalled() override {
        served_.push_back("busy");
        dispatcher_->yield_after(this);
    }

private:
    std::vector<std::string>& served_;
};

}  // namespace

// The step after an object yields serves the lowest other signalled object, wherever it stands
// beside the yielded one, then the queue's input; the yielded object again only when neither is
// ready. The step after that waits in the usual order.
BOOST_FIXTURE_TEST_CASE(the_step_after_a_yield_serves_the_queue_and_the_others_first, fixture) {
    const struct {
        int busy_at;  // where the yielding object stands among a, b, c
        std::vector<int> signalled;
        bool queued;
        std::vector<std::string> next_two;
    } rows[] = {
        {0, {}, false, {"busy", "busy"}}, {0, {2}, false, {"c", "busy"}},    {1, {0}, false, {"a", "busy"}},
        {1, {2}, false, {"c", "busy"}},   {0, {1, 2}, false, {"b", "busy"}}, {2, {1}, false, {"b", "busy"}},
        {2, {2}, false, {"c", "busy"}},   {3, {0}, false, {"a", "busy"}},    {0, {}, true, {"queue", "busy"}},
        {1, {2}, true, {"c", "busy"}},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("busy at " << row.busy_at << ", " << row.signalled.size() << " signalled, queued "
                                      << row.queued) {
            served.clear();
            recording_dispatcher dispatcher(logger);
            std::vector<std::unique_ptr<recorded_object>> others;
            std::unique_ptr<yielding_object> busy;
            const char* names[] = {"a", "b", "c"};
            for (int i = 0; i <= 3; ++i) {
                if (i == row.busy_at) busy = std::make_unique<yielding_object>(dispatcher, served);
                if (i < 3) others.push_back(std::make_unique<recorded_object>(dispatcher, names[i], served));
            }
            // The busy object is served and yields; what follows it is then signalled.
            BOOST_REQUIRE(dispatcher.process(0));
            BOOST_REQUIRE(served == std::vector<std::string>{"busy"});
            served.clear();
            for (int index : row.signalled) others[index]->signal();
            if (row.queued) BOOST_REQUIRE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
            for (int step = 0; step < 2; ++step) {
                const std::size_t before = dispatcher.messages.size();
                BOOST_REQUIRE(dispatcher.process(0));
                if (dispatcher.messages.size() != before) served.push_back("queue");
            }
            BOOST_TEST(served == row.next_two, boost::test_tools::per_element());
            tagMSG left;
            while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {}
            busy.reset();
            others.clear();
        }
    }
}

// While one object keeps yielding, objects registered and removed between its turns count in
// the next step: one made and signalled then is served before it, one gone is no longer waited on.
BOOST_FIXTURE_TEST_CASE(objects_registered_or_removed_while_one_keeps_yielding_count_in_the_next_step, fixture) {
    soul::event_dispatcher dispatcher(logger);
    yielding_object busy(dispatcher, served);
    BOOST_REQUIRE(dispatcher.process(0));
    BOOST_REQUIRE(dispatcher.process(0));
    {
        recorded_object late(dispatcher, "late", served);
        late.signal();
        BOOST_REQUIRE(dispatcher.process(0));
        BOOST_REQUIRE(dispatcher.process(0));
    }
    BOOST_REQUIRE_NO_THROW(dispatcher.process(0));
    BOOST_TEST(served == (std::vector<std::string>{"busy", "busy", "late", "busy", "busy"}),
               boost::test_tools::per_element());
}

BOOST_FIXTURE_TEST_CASE(a_quit_message_is_noted_logged_once_and_drained_with_the_rest, fixture) {
    const DWORD self = GetCurrentThreadId();
    const struct {
        const char* name;
        bool quit_by_function;
        std::vector<UINT> expected;
    } rows[] = {
        // Posted as a message, WM_QUIT keeps its place in the queue.
        {"posted WM_QUIT", false, {WM_QUIT, WM_USER, WM_USER + 1, pal::thread_call_message}},
        // PostQuitMessage's WM_QUIT comes once nothing else is queued.
        {"PostQuitMessage", true, {WM_USER, WM_USER + 1, pal::thread_call_message, WM_QUIT}},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            auto row_logger = boost::make_shared<recording_logger>();
            recording_dispatcher dispatcher(row_logger);
            soul::notify_event notify(dispatcher);
            int calls_run = 0;
            if (row.quit_by_function)
                PostQuitMessage(0);
            else
                BOOST_REQUIRE(PostThreadMessageW(self, WM_QUIT, 0, 0));
            BOOST_REQUIRE(PostThreadMessageW(self, WM_USER, 0, 0));
            BOOST_REQUIRE(PostThreadMessageW(self, WM_USER + 1, 0, 0));
            BOOST_REQUIRE(pal::post_thread_call(self, [&] { ++calls_run; }));

            BOOST_TEST(dispatcher.process(0) == true);
            BOOST_TEST(dispatcher.quit_signalled());
            BOOST_TEST(dispatcher.messages == row.expected, boost::test_tools::per_element());
            BOOST_TEST(calls_run == 1);  // process_message dispatched the carried call
            BOOST_TEST(row_logger->records().size() == 1u);
            BOOST_TEST(row_logger->text(40) == "Got a WM_QUIT message.\n");
            BOOST_TEST(dispatcher.process(0) == false);
            BOOST_TEST(dispatcher.quit_signalled());  // never cleared
        }
    }
}

BOOST_FIXTURE_TEST_CASE(removing_a_middle_object_moves_the_later_ones_down, fixture) {
    soul::event_dispatcher dispatcher(logger);
    recorded_object first(dispatcher, "first", served);
    auto middle = std::make_unique<recorded_object>(dispatcher, "middle", served);
    recorded_object last(dispatcher, "last", served);
    recorded_object extra(dispatcher, "extra", served);
    middle->signal();
    middle.reset();  // its signalled event goes with it
    BOOST_TEST(dispatcher.process(0) == false);

    last.signal();
    BOOST_TEST(dispatcher.process(0) == true);
    extra.signal();
    first.signal();
    BOOST_TEST(process_until_idle(dispatcher) == 2);
    BOOST_TEST(served == (std::vector<std::string>{"last", "first", "extra"}), boost::test_tools::per_element());

    // Unregistering an object that is not registered changes nothing.
    dispatcher.unregister_waitable_event_object(&first);
    dispatcher.unregister_waitable_event_object(&first);
    served.clear();
    first.signal();
    extra.signal();
    BOOST_TEST(process_until_idle(dispatcher) == 1);
    BOOST_TEST(served == (std::vector<std::string>{"extra"}), boost::test_tools::per_element());
    dispatcher.register_waitable_event_object(&first);  // so its destructor finds it again
}

BOOST_FIXTURE_TEST_CASE(more_than_63_objects_make_every_wait_fail, fixture) {
    soul::event_dispatcher dispatcher(logger);
    std::vector<std::unique_ptr<soul::notify_event>> events;
    for (int i = 0; i < 63; ++i) events.push_back(std::make_unique<soul::notify_event>(dispatcher));
    BOOST_TEST(dispatcher.process(0) == false);
    SetEvent(events.back()->get_handle());
    BOOST_TEST(dispatcher.process(0) == true);

    events.push_back(std::make_unique<soul::notify_event>(dispatcher));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            dispatcher.process(0);
            BOOST_ERROR("process did not throw");
        } catch (const std::runtime_error& error) {
            BOOST_TEST(std::string(error.what()).rfind("Wait failed: (0x00000057) ", 0) == 0u, error.what());
        }
    }
    events.pop_back();
    BOOST_TEST(dispatcher.process(0) == false);
}

BOOST_FIXTURE_TEST_CASE(another_thread_wakes_an_endless_wait, fixture) {
    const DWORD loop_thread = GetCurrentThreadId();
    const struct {
        const char* name;
        bool by_quit;
    } rows[] = {{"notify event set", false}, {"WM_QUIT posted", true}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            soul::event_dispatcher dispatcher(logger);
            soul::notify_event notify(dispatcher);
            BOOL done = FALSE;
            std::thread waker([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                done = row.by_quit ? PostThreadMessageW(loop_thread, WM_QUIT, 0, 0) : SetEvent(notify.get_handle());
            });
            BOOST_TEST(dispatcher.process(INFINITE) == true);
            waker.join();
            BOOST_TEST(done == TRUE);
            BOOST_TEST(dispatcher.quit_signalled() == row.by_quit);
            // The notify event reset itself; the queue was drained.
            BOOST_TEST(dispatcher.process(0) == false);
        }
    }
}
