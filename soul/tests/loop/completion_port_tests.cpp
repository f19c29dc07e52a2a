#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "support/loop_stepping.hpp"
#include "support/loopback.h"
#include "support/recording_logger.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port.hpp"
#include "soul/loop/disposable_transfer.hpp"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/loop/llio_request.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/loop/transfer_target.hpp"

namespace data = boost::unit_test::data;
using loopback::as_handle;

namespace {

// A request that counts its live instances, so a test sees the port or a target delete it.
class counted_request : public soul::transfer_request {
public:
    counted_request(boost::shared_ptr<soul::asyncore> core, HANDLE handle,
                    boost::shared_ptr<soul::transfer_target> target, int& live)
        : soul::transfer_request(std::move(core), handle, std::move(target)), live_(live) {
        ++live_;
    }
    ~counted_request() override { --live_; }
    char buffer[64] = {};

private:
    int& live_;
};

struct delivery {
    DWORD error;
    DWORD bytes;
    bool finished_at_once;
    std::string data;
    std::string buffer;  // the request's whole buffer
};

// Notes every delivery and deletes the request; optionally throws from a delivery.
class recording_target : public soul::transfer_target {
public:
    void transfer_completed(soul::transfer_request* request, DWORD error, DWORD bytes) override {
        counted_request* counted = static_cast<counted_request*>(request);
        deliveries.push_back({error, bytes, request->finished_at_once(),
                              std::string(counted->buffer, bytes <= sizeof counted->buffer ? bytes : 0),
                              std::string(counted->buffer, sizeof counted->buffer)});
        delete request;
        if (on_delivery) on_delivery(error);
    }
    std::vector<delivery> deliveries;
    std::function<void(DWORD)> on_delivery;
};

struct port_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>();
    boost::shared_ptr<soul::asyncore> loop =
        boost::make_shared<soul::asyncore>(boost::shared_ptr<soul::logger_base>(logger));
    boost::shared_ptr<recording_target> target = boost::make_shared<recording_target>();
    int live = 0;

    soul::completion_port& port() { return static_cast<soul::completion_port&>(loop->get_completion_port()); }
    counted_request* request_on(SOCKET s) { return new counted_request(loop, as_handle(s), target, live); }
    bool step_until_delivered(std::size_t count) {
        return loop_stepping::step_until(*loop, [&] { return target->deliveries.size() >= count; });
    }
    HANDLE held_handle(boost::shared_ptr<soul::disposable_interface> const& disposable) {
        auto transfer = boost::dynamic_pointer_cast<soul::disposable_transfer>(disposable);
        BOOST_REQUIRE(transfer);
        return transfer->get_handle();
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(read_and_write_are_delivered_once_each, port_fixture) {
    loopback::tcp_pair pair;
    counted_request* read = request_on(pair.server);
    auto reading = port().async_read(read, read->buffer, sizeof read->buffer);
    BOOST_CHECK(held_handle(reading) == as_handle(pair.server));
    counted_request* write = request_on(pair.client);
    std::memcpy(write->buffer, "hello", 5);
    port().async_write(write, write->buffer, 5);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 2u);
    BOOST_REQUIRE(step_until_delivered(2));
    for (int i = 0; i < 5; ++i) loop->process(0);  // nothing further arrives
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 2u);
    for (delivery const& d : target->deliveries) {
        BOOST_CHECK_EQUAL(d.error, 0u);
        BOOST_CHECK_EQUAL(d.bytes, 5u);
    }
    // The write needs no data to arrive; the read delivers what the write sent.
    BOOST_CHECK(target->deliveries[0].data == "hello" || target->deliveries[1].data == "hello");
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
}

// Another thread closes a socket while the loop waits in a step with a read of it in flight:
// the close wakes the wait and the read is delivered with 995, and a read issued on the closed handle
// later (its request made while the socket was open) is delivered with 6, never reaching a
// newer socket.
BOOST_FIXTURE_TEST_CASE(a_socket_another_thread_closes_during_a_step_ends_its_read_and_a_late_read_fails_with_6,
                        port_fixture) {
    loopback::tcp_pair pair;
    counted_request* read = request_on(pair.server);
    counted_request* late = request_on(pair.server);
    port().async_read(read, read->buffer, sizeof read->buffer);
    const SOCKET server = pair.server;
    pair.server = INVALID_SOCKET;
    std::thread closer([server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        closesocket(server);
    });
    // The close wakes the wait, which would otherwise last ten seconds.
    const auto start = std::chrono::steady_clock::now();
    const bool delivered = loop_stepping::step_until(
        *loop, [&] { return !target->deliveries.empty(); }, 30, 10000);
    const auto waited = std::chrono::steady_clock::now() - start;
    closer.join();
    BOOST_REQUIRE(delivered);
    BOOST_CHECK(waited < std::chrono::seconds(5));
    BOOST_CHECK_EQUAL(target->deliveries[0].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    loopback::tcp_pair newer;
    port().async_read(late, late->buffer, sizeof late->buffer);
    BOOST_REQUIRE(step_until_delivered(2));
    BOOST_CHECK_EQUAL(target->deliveries[1].error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
}

BOOST_FIXTURE_TEST_CASE(an_accept_is_delivered_with_both_addresses, port_fixture) {
    SOCKET listener = loopback::make_bound_socket(SOCK_STREAM);
    BOOST_REQUIRE_EQUAL(listen(listener, 4), 0);
    SOCKET accepted = loopback::make_socket(SOCK_STREAM);
    counted_request* accept = request_on(listener);
    auto accepting = port().async_accept(accept, accepted, accept->buffer, sizeof accept->buffer);
    BOOST_CHECK(held_handle(accepting) == as_handle(listener));
    SOCKET client = loopback::make_socket(SOCK_STREAM);
    sockaddr_in to_listener = loopback::address(loopback::port_of(listener));
    BOOST_REQUIRE_EQUAL(connect(client, reinterpret_cast<sockaddr*>(&to_listener), sizeof to_listener), 0);
    BOOST_REQUIRE(step_until_delivered(1));
    BOOST_CHECK_EQUAL(target->deliveries[0].error, 0u);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    // The remote address written by the accept is the client's.
    std::string addresses = target->deliveries[0].buffer;
    sockaddr* local = nullptr;
    sockaddr* remote = nullptr;
    int local_length = 0;
    int remote_length = 0;
    GetAcceptExSockaddrs(&addresses[0], 0, 32, 32, &local, &local_length, &remote, &remote_length);
    BOOST_REQUIRE(remote != nullptr);
    BOOST_CHECK_EQUAL(ntohs(reinterpret_cast<sockaddr_in*>(remote)->sin_port), loopback::port_of(client));
    // The accept socket now holds the connection.
    BOOST_REQUIRE_EQUAL(send(client, "hi", 2, 0), 2);
    char received[2] = {};
    BOOST_CHECK_EQUAL(recv(accepted, received, 2, 0), 2);
    BOOST_CHECK_EQUAL(std::string(received, 2), "hi");
    for (SOCKET s : {listener, accepted, client}) closesocket(s);
}

BOOST_FIXTURE_TEST_CASE(an_operation_that_fails_at_once_is_delivered_as_an_error, port_fixture) {
    // Bound to the port, but not connected: the read fails at once.
    SOCKET unconnected = loopback::make_bound_socket(SOCK_STREAM);
    counted_request* read = request_on(unconnected);
    boost::shared_ptr<soul::disposable_interface> reading;
    BOOST_CHECK_NO_THROW(reading = port().async_read(read, read->buffer, sizeof read->buffer));
    BOOST_CHECK(held_handle(reading) == INVALID_HANDLE_VALUE);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 1u);
    BOOST_REQUIRE(step_until_delivered(1));
    for (int i = 0; i < 5; ++i) loop->process(0);
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 1u);
    BOOST_CHECK_EQUAL(target->deliveries[0].error, static_cast<DWORD>(WSAENOTCONN));
    BOOST_CHECK_EQUAL(target->deliveries[0].bytes, 0u);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
    closesocket(unconnected);
}

BOOST_FIXTURE_TEST_CASE(disposing_cancels_and_the_transfer_is_delivered_once, port_fixture) {
    loopback::tcp_pair pair;
    counted_request* read = request_on(pair.server);
    auto reading = port().async_read(read, read->buffer, sizeof read->buffer);
    for (int i = 0; i < 3; ++i) loop->process(0);
    BOOST_CHECK(target->deliveries.empty());
    reading->dispose();
    BOOST_CHECK(held_handle(reading) == INVALID_HANDLE_VALUE);
    reading->dispose();  // a second dispose does nothing
    BOOST_REQUIRE(step_until_delivered(1));
    for (int i = 0; i < 5; ++i) loop->process(0);
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 1u);
    BOOST_CHECK_EQUAL(target->deliveries[0].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
}

// Transfers on one handle may share what the port hands back; once disposed, it is not handed
// out again: a transfer started after the dispose can still be cancelled.
BOOST_FIXTURE_TEST_CASE(a_transfer_started_after_a_dispose_can_be_cancelled_too, port_fixture) {
    loopback::tcp_pair pair;
    counted_request* first = request_on(pair.server);
    port().async_read(first, first->buffer, sizeof first->buffer)->dispose();
    counted_request* second = request_on(pair.server);
    auto reading = port().async_read(second, second->buffer, sizeof second->buffer);
    BOOST_CHECK(held_handle(reading) == as_handle(pair.server));
    reading->dispose();
    BOOST_REQUIRE(step_until_delivered(2));
    for (delivery const& d : target->deliveries)
        BOOST_CHECK_EQUAL(d.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
}

// A target that starts its next transfer on the handle while it handles a completion (a
// connection reading its next request) keeps what the port handed back for the handle; once the
// handle's last transfer is delivered and none was started, the next transfer gets a new one.
BOOST_FIXTURE_TEST_CASE(a_handle_keeps_its_cancel_object_while_its_target_goes_on, port_fixture) {
    loopback::tcp_pair pair;
    counted_request* read = request_on(pair.server);
    auto first = port().async_read(read, read->buffer, sizeof read->buffer);
    std::vector<boost::shared_ptr<soul::disposable_interface>> handed;
    target->on_delivery = [&](DWORD) {
        if (!handed.empty()) return;
        counted_request* next = request_on(pair.server);
        handed.push_back(port().async_read(next, next->buffer, sizeof next->buffer));
    };
    BOOST_REQUIRE_EQUAL(send(pair.client, "x", 1, 0), 1);
    BOOST_REQUIRE(step_until_delivered(1));
    BOOST_REQUIRE_EQUAL(handed.size(), 1u);
    BOOST_CHECK(handed[0] == first);
    BOOST_REQUIRE_EQUAL(send(pair.client, "y", 1, 0), 1);
    BOOST_REQUIRE(step_until_delivered(2));
    counted_request* last = request_on(pair.server);
    auto later = port().async_read(last, last->buffer, sizeof last->buffer);
    BOOST_CHECK(later != first);
    BOOST_CHECK(held_handle(later) == as_handle(pair.server));
    later->dispose();
    BOOST_REQUIRE(step_until_delivered(3));
    BOOST_CHECK_EQUAL(target->deliveries[2].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
}

BOOST_FIXTURE_TEST_CASE(shutdown_cancels_transfers_waits_for_them_and_refuses_new_ones, port_fixture) {
    loopback::tcp_pair pair;
    boost::shared_ptr<soul::asyncore> further = loop->get_shared_ptr();
    std::vector<std::size_t> refused_live;
    bool refused = false;
    target->on_delivery = [&](DWORD) {
        // Runs inside the shutdown: the port is closing now.
        counted_request* write = new counted_request(further, as_handle(pair.client), target, live);
        std::memcpy(write->buffer, "late", 4);
        auto writing = further->get_completion_port().async_write(write, write->buffer, 4);
        auto transfer = boost::dynamic_pointer_cast<soul::disposable_transfer>(writing);
        refused = transfer && transfer->get_handle() == INVALID_HANDLE_VALUE;
        refused_live.push_back(static_cast<std::size_t>(live));
    };
    counted_request* read = request_on(pair.server);
    port().async_read(read, read->buffer, sizeof read->buffer);
    loop.reset();  // the owner shuts the loop down
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 1u);
    BOOST_CHECK_EQUAL(target->deliveries[0].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    BOOST_CHECK(refused);
    BOOST_REQUIRE_EQUAL(refused_live.size(), 1u);
    BOOST_CHECK_EQUAL(refused_live[0], 0u);  // the refused request was deleted at once
    BOOST_CHECK_EQUAL(logger->count(80, "Waiting for 1 asynchronous operations to end.\n"), 1);
    // Nothing more is delivered, even when the remaining handle steps the state.
    for (int i = 0; i < 3; ++i) further->process(0);
    BOOST_CHECK_EQUAL(target->deliveries.size(), 1u);
    BOOST_CHECK_EQUAL(live, 0);
}

BOOST_FIXTURE_TEST_CASE(a_delivery_that_throws_strands_no_packets_behind_it, port_fixture) {
    target->on_delivery = [this](DWORD) {
        if (target->deliveries.size() == 1) throw std::runtime_error("target failed");
    };
    SOCKET first = loopback::make_bound_socket(SOCK_STREAM);
    SOCKET second = loopback::make_bound_socket(SOCK_STREAM);
    // Both fail at once, so both packets are queued before the loop steps.
    counted_request* a = request_on(first);
    port().async_read(a, a->buffer, sizeof a->buffer);
    counted_request* b = request_on(second);
    port().async_read(b, b->buffer, sizeof b->buffer);
    BOOST_CHECK_THROW(loop->process(0), std::runtime_error);
    BOOST_CHECK_EQUAL(target->deliveries.size(), 1u);
    // No new I/O: the event was set again as the drain was left.
    BOOST_CHECK(loop->process(0));
    BOOST_CHECK_EQUAL(target->deliveries.size(), 2u);
    if (target->deliveries.size() < 2) port().deliver_queued();  // so that the shutdown can end
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    closesocket(first);
    closesocket(second);
}

BOOST_FIXTURE_TEST_CASE(transfers_that_finish_at_once_are_delivered_once_in_the_step_that_issued_them, port_fixture) {
    loopback::tcp_pair pair;
    auto write_on_client = [this, &pair](char const* text) {
        counted_request* write = request_on(pair.client);
        std::strcpy(write->buffer, text);
        port().async_write(write, write->buffer, static_cast<DWORD>(std::strlen(text)));
    };
    // Issued in a step (a posted task): delivered before that step returns.
    loop->run_on_main_thread([&] { write_on_client("one"); }, "write");
    BOOST_REQUIRE(loop->process(0));
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 1u);
    BOOST_CHECK(target->deliveries[0].finished_at_once);
    BOOST_CHECK_EQUAL(target->deliveries[0].bytes, 3u);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);

    // Issued outside a step: delivered at the next one. Neither comes again.
    write_on_client("two");
    BOOST_CHECK_EQUAL(target->deliveries.size(), 1u);
    for (int i = 0; i < 5; ++i) loop->process(0);
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 2u);
    BOOST_CHECK_EQUAL(target->deliveries[1].bytes, 3u);

    // A delivery that throws leaves the one behind it for the next step.
    target->on_delivery = [this](DWORD) {
        if (target->deliveries.size() == 3) throw std::runtime_error("target failed");
    };
    loop->run_on_main_thread(
        [&] {
            write_on_client("three");
            write_on_client("four");
        },
        "writes");
    BOOST_CHECK_THROW(loop->process(0), std::runtime_error);
    BOOST_CHECK_EQUAL(target->deliveries.size(), 3u);
    for (int i = 0; i < 5; ++i) loop->process(0);
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 4u);
    BOOST_CHECK_EQUAL(target->deliveries[3].bytes, 4u);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);

    // What was written arrived once, in order.
    std::string received;
    char buffer[64];
    while (received.size() < 15) {
        const int got = recv(pair.server, buffer, sizeof buffer, 0);
        BOOST_REQUIRE(got > 0);
        received.append(buffer, static_cast<std::size_t>(got));
    }
    BOOST_CHECK_EQUAL(received, "onetwothreefour");
}

// The transfers that finished at once set the port's event as they finished; once the step
// has delivered them, the event tells the next step only of packets that are queued: with none,
// the next step waits; with one (a failure posted in the same step), it is delivered next.
BOOST_FIXTURE_TEST_CASE(after_the_transfers_that_finished_at_once_the_event_tells_only_of_queued_packets,
                        port_fixture) {
    loopback::tcp_pair pair;
    SOCKET unconnected = loopback::make_bound_socket(SOCK_STREAM);
    for (bool with_failure : {false, true}) {
        BOOST_TEST_CONTEXT("a failure posted too: " << with_failure) {
            target->deliveries.clear();
            loop->run_on_main_thread(
                [&] {
                    counted_request* write = request_on(pair.client);
                    std::strcpy(write->buffer, "at once");
                    port().async_write(write, write->buffer, 7);
                    if (with_failure) {
                        counted_request* read = request_on(unconnected);
                        port().async_read(read, read->buffer, sizeof read->buffer);
                    }
                },
                "transfers");
            BOOST_REQUIRE(loop->process(0));
            BOOST_REQUIRE_EQUAL(target->deliveries.size(), 1u);
            BOOST_CHECK(target->deliveries[0].finished_at_once);
            BOOST_CHECK_EQUAL(WaitForSingleObject(port().get_event(), 0), with_failure ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
            // The next step delivers the failure, or finds nothing to do.
            BOOST_CHECK_EQUAL(loop->process(0), with_failure);
            BOOST_REQUIRE_EQUAL(target->deliveries.size(), with_failure ? 2u : 1u);
            if (with_failure) BOOST_CHECK_EQUAL(target->deliveries[1].error, static_cast<DWORD>(WSAENOTCONN));
            BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
        }
    }
    BOOST_CHECK_EQUAL(live, 0);
    closesocket(unconnected);
}

BOOST_FIXTURE_TEST_CASE(transfers_that_finish_at_once_and_issue_more_let_the_step_end, port_fixture) {
    // Each delivery issues the next write, which finishes at once too: a step delivers one
    // round of them, so a peer that always has more to say cannot hold the loop in one step.
    loopback::tcp_pair pair;
    const std::size_t chain = 50;
    std::function<void()> write_next = [&] {
        counted_request* write = request_on(pair.client);
        write->buffer[0] = 'x';
        port().async_write(write, write->buffer, 1);
    };
    target->on_delivery = [&](DWORD) {
        if (target->deliveries.size() < chain) write_next();
    };
    loop->run_on_main_thread(write_next, "first write");
    BOOST_REQUIRE(loop->process(0));
    BOOST_CHECK_EQUAL(target->deliveries.size(), 1u);
    bool other_work_ran = false;
    loop->run_on_main_thread([&] { other_work_ran = true; }, "other work");
    BOOST_REQUIRE(loop_stepping::step_until(*loop, [&] { return other_work_ran; }));
    BOOST_CHECK_LT(target->deliveries.size(), chain);
    BOOST_REQUIRE(step_until_delivered(chain));
    for (int i = 0; i < 5; ++i) loop->process(0);
    BOOST_CHECK_EQUAL(target->deliveries.size(), chain);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
}

namespace {

// What a step leaves to the next one, for a row of the wake-up table below: `leave` runs in a
// posted task (within a step, on the loop's thread) or outside any step; then the next step,
// given a long wait, must deliver `delivered` transfers in all at once.
struct port_wake_case {
    const char* name;
    std::function<void(port_fixture&, loopback::tcp_pair&)> leave;
    bool within_a_step;
    std::size_t delivered;
};

std::ostream& operator<<(std::ostream& out, port_wake_case const& c) {
    return out << c.name;
}

// A write of one byte on the client side, which finishes at once.
void write_byte(port_fixture& f, loopback::tcp_pair& pair) {
    counted_request* write = f.request_on(pair.client);
    write->buffer[0] = 'x';
    f.port().async_write(write, write->buffer, 1);
}

const port_wake_case port_wake_cases[] = {
    {"a write that finished at once, issued outside a step",
     [](port_fixture& f, loopback::tcp_pair& pair) { write_byte(f, pair); }, false, 1},
    // Its delivery issues a second, which finishes at once too and waits for the port's next turn.
    {"a write that finished at once, issued by a delivery",
     [](port_fixture& f, loopback::tcp_pair& pair) {
         f.target->on_delivery = [&f, &pair](DWORD) {
             if (f.target->deliveries.size() == 1) write_byte(f, pair);
         };
         write_byte(f, pair);
     },
     true, 2},
    // The first delivery throws; the second waits for the port's next turn.
    {"a write left by a delivery that threw",
     [](port_fixture& f, loopback::tcp_pair& pair) {
         f.target->on_delivery = [&f](DWORD) {
             if (f.target->deliveries.size() == 1) throw std::runtime_error("target failed");
         };
         write_byte(f, pair);
         write_byte(f, pair);
     },
     true, 2},
    // More packets queued than one step delivers.
    {"packets past a full batch",
     [](port_fixture& f, loopback::tcp_pair& pair) {
         for (std::size_t i = 0; i < soul::completion_port::delivery_batch + 1; ++i)
             BOOST_REQUIRE(PostQueuedCompletionStatus(f.port().get_port(), 0, 2, f.request_on(pair.server)));
         BOOST_REQUIRE(SetEvent(f.port().get_event()));
     },
     true, soul::completion_port::delivery_batch + 1},
};

}  // namespace

// The loop is never left waiting with transfers to deliver: each step below is given a long
// wait and must end well before it would.
BOOST_DATA_TEST_CASE_F(port_fixture, a_step_given_a_long_wait_delivers_what_was_left_to_it, data::make(port_wake_cases),
                       c) {
    loopback::tcp_pair pair;
    if (c.within_a_step) {
        loop->run_on_main_thread([this, &pair, &c] { c.leave(*this, pair); }, "leave");
        try {
            loop->process(0);
        } catch (std::runtime_error const&) {
            // The row's delivery that threw.
        }
    } else {
        c.leave(*this, pair);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < 2 && target->deliveries.size() < c.delivered; ++step) BOOST_TEST(loop->process(20000));
    const long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    BOOST_TEST(target->deliveries.size() == c.delivered);
    BOOST_TEST(took < 5000);
    target->on_delivery = nullptr;
}

namespace {

// A waitable object that notes when the loop serves it.
class noting_object : public soul::waitable_object {
public:
    noting_object(soul::event_dispatcher& dispatcher, HANDLE event, std::function<void()> noted)
        : soul::waitable_object(dispatcher, event), noted_(std::move(noted)) {}
    void on_signalled() override {
        ResetEvent(handle_);
        noted_();
    }

private:
    std::function<void()> noted_;
};

}  // namespace

// However many packets are queued (a long backlog, or the completions of fifty busy connections
// all ready at once), a loop step delivers one batch of them and the next step serves the loop's
// other signalled object (registered after the port, so the port comes first in the wait) before
// the rest are delivered: it waits for a few of them, not for the whole round. Every packet is
// delivered once all the same.
BOOST_DATA_TEST_CASE_F(port_fixture, a_busy_port_lets_the_loops_other_objects_in_between_batches,
                       data::make({std::size_t(1000), std::size_t(50)}), queued) {
    SOCKET s = loopback::make_bound_socket(SOCK_STREAM);
    for (std::size_t i = 0; i < queued; ++i)
        BOOST_REQUIRE(PostQueuedCompletionStatus(port().get_port(), 0, 2, request_on(s)));
    BOOST_REQUIRE(SetEvent(port().get_event()));
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::size_t delivered_before = queued + 1;
    {
        noting_object other(loop->get_event_dispatcher(), event, [&] { delivered_before = target->deliveries.size(); });
        BOOST_REQUIRE(loop->process(0));
        BOOST_TEST(target->deliveries.size() == soul::completion_port::delivery_batch);
        BOOST_REQUIRE(loop->process(0));
        BOOST_TEST(delivered_before == soul::completion_port::delivery_batch);
        BOOST_TEST(delivered_before < queued);
        BOOST_REQUIRE(step_until_delivered(queued));
    }
    CloseHandle(event);
    closesocket(s);
    BOOST_TEST(target->deliveries.size() == queued);
    BOOST_TEST(live == 0);
}

// A packet the port took to learn that one was queued, when the transfers that finished at once
// had been delivered, stays queued for the port while a step serves another object, and that
// step's own transfers that finished at once leave the event set for it: the next step delivers
// it without waiting for other I/O.
BOOST_FIXTURE_TEST_CASE(a_packet_held_over_a_step_that_served_another_object_keeps_the_event_set, port_fixture) {
    loopback::tcp_pair pair;
    SOCKET s = loopback::make_bound_socket(SOCK_STREAM);
    const std::size_t queued = soul::completion_port::delivery_batch + 1;
    for (std::size_t i = 0; i < queued; ++i)
        BOOST_REQUIRE(PostQueuedCompletionStatus(port().get_port(), 0, 2, request_on(s)));
    BOOST_REQUIRE(SetEvent(port().get_event()));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The batch's last delivery issues a write that finishes at once and wakes the other object,
    // whose turn issues another one.
    target->on_delivery = [&](DWORD) {
        if (target->deliveries.size() == soul::completion_port::delivery_batch) {
            write_byte(*this, pair);
            SetEvent(event);
        }
    };
    bool other_served = false;
    {
        noting_object other(loop->get_event_dispatcher(), event, [&] {
            other_served = true;
            write_byte(*this, pair);
        });
        // The port's batch, then the write: one packet is left, which the port takes and holds.
        BOOST_REQUIRE(loop->process(0));
        BOOST_TEST(target->deliveries.size() == soul::completion_port::delivery_batch + 1);
        // The other object, then its write.
        BOOST_REQUIRE(loop->process(0));
        BOOST_TEST(other_served);
        BOOST_TEST(target->deliveries.size() == soul::completion_port::delivery_batch + 2);
        BOOST_TEST(WaitForSingleObject(port().get_event(), 0) == WAIT_OBJECT_0);
        // The held packet, at once.
        BOOST_TEST(loop->process(5000));
        BOOST_TEST(target->deliveries.size() == queued + 2);
        for (int i = 0; i < 3; ++i) loop->process(0);
        BOOST_TEST(target->deliveries.size() == queued + 2);
    }
    target->on_delivery = nullptr;
    CloseHandle(event);
    closesocket(s);
    BOOST_TEST(port().transfers_in_flight() == 0u);
    BOOST_TEST(live == 0);
}

// A connection whose data arrives between loop steps: the loop's wait performs the read and sets
// the port's event again at every step, though the port never holds a full batch. The loop's
// other signalled object is served at the step after the port's all the same. A run whose first
// byte had not reached the socket when the first step waited (a busy machine can hold loopback
// data back a moment) tells nothing of the order, and is run again.
BOOST_FIXTURE_TEST_CASE(a_port_kept_busy_by_its_sockets_lets_the_loops_other_objects_in, port_fixture) {
    const int steps = 8;
    int served_at = 0;
    bool port_first = false;
    for (int attempt = 0; attempt < 5 && !port_first; ++attempt) {
        loopback::tcp_pair pair;
        bool keep_reading = true;
        const auto read_next = [&] {
            counted_request* read = request_on(pair.server);
            port().async_read(read, read->buffer, sizeof read->buffer);
        };
        target->on_delivery = [&](DWORD error) {
            if (error == 0 && keep_reading) read_next();
        };
        read_next();
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        served_at = 0;
        {
            noting_object other(loop->get_event_dispatcher(), event, [&] { served_at = served_at ? served_at : -1; });
            for (int step = 1; step <= steps; ++step) {
                BOOST_REQUIRE_EQUAL(send(pair.client, "x", 1, 0), 1);
                if (step == 1) BOOST_REQUIRE(SetEvent(event));
                const std::size_t delivered = target->deliveries.size();
                BOOST_REQUIRE(loop->process(1000));
                if (step == 1) port_first = target->deliveries.size() > delivered;
                if (served_at == -1) served_at = step;
            }
            keep_reading = false;
            closesocket(pair.server);
            pair.server = INVALID_SOCKET;
            BOOST_REQUIRE(loop_stepping::step_until(*loop, [&] { return live == 0; }));
        }
        CloseHandle(event);
        if (!port_first) BOOST_TEST_MESSAGE("the first byte came late; once more");
    }
    target->on_delivery = nullptr;
    BOOST_REQUIRE(port_first);
    BOOST_TEST(served_at == 2);
}

// Named, not anonymous: the data test case's lambdas hold it.
namespace completion_port_test {

// A read request whose hook starts its next read at once, as a server's accept or read request
// does: on a socket that has more waiting, that read completes as it is issued and its packet
// is queued while the port is still being drained.
class reading_on : public soul::llio_request {
public:
    reading_on(soul::asyncore& core, SOCKET s, int wanted, std::function<void(int)> on_read)
        : soul::llio_request(core, as_handle(s), nullptr, nullptr), wanted_(wanted), on_read_(std::move(on_read)) {}
    int count = 0;
    char buffer[8] = {};

private:
    void on_transferred(unsigned long) override {
        ++count;
        on_read_(count);
        if (count < wanted_) read(buffer, sizeof buffer);
    }
    int wanted_;
    std::function<void(int)> on_read_;
};

}  // namespace completion_port_test

using completion_port_test::reading_on;

// Datagrams waiting on a socket read by such a request keep the port full during its own drain,
// and a peer that goes on sending would keep it full for good: drained until empty, the loop
// would stay in one step, and a task posted meanwhile (a call handed to the loop, the stop) or
// another signalled object (a renderer's signal) would wait for the whole backlog. A step takes
// one batch; what waits for the loop comes in after it, and every datagram is read all the same.
BOOST_DATA_TEST_CASE_F(port_fixture, a_request_that_reads_again_at_once_lets_the_loop_in_after_a_batch,
                       data::make({"a posted task", "another signalled object"}), waiting) {
    const bool posted = std::string(waiting) == "a posted task";
    const int backlog = 64;
    SOCKET receiving = loopback::make_bound_socket(SOCK_DGRAM);
    SOCKET sending = loopback::make_bound_socket(SOCK_DGRAM);
    const sockaddr_in to = loopback::address(loopback::port_of(receiving));
    for (int i = 0; i < backlog; ++i)
        BOOST_REQUIRE_EQUAL(sendto(sending, "d", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int read_before = -1;  // how many datagrams had been read when the waiting work ran
    {
        std::unique_ptr<reading_on> request;
        noting_object other(loop->get_event_dispatcher(), event, [&] { read_before = request->count; });
        request.reset(new reading_on(*loop, receiving, backlog, [&](int count) {
            if (count != 1) return;
            // The first delivery hands the work over, as another thread would while the port drains.
            if (posted)
                loop->run_on_main_thread([&] { read_before = request->count; }, "waiting task");
            else
                SetEvent(event);
        }));
        request->read(request->buffer, sizeof request->buffer);
        // Two steps, each of which could wait long: the first batch, then the work that waited
        // for it. Neither waits: the port's event stays set while packets are left.
        const auto start = std::chrono::steady_clock::now();
        BOOST_REQUIRE(loop->process(10000));
        BOOST_REQUIRE(loop->process(10000));
        BOOST_TEST((std::chrono::steady_clock::now() - start < std::chrono::seconds(5)));
        BOOST_TEST(read_before >= 1);
        BOOST_TEST(read_before <= static_cast<int>(soul::completion_port::delivery_batch));
        BOOST_TEST(read_before < backlog);  // not after the whole backlog
        BOOST_REQUIRE(loop_stepping::step_until(*loop, [&] { return request->count == backlog; }));
    }
    CloseHandle(event);
    closesocket(receiving);
    closesocket(sending);
}

namespace {

struct bind_case {
    std::string name;
    int binds;           // how often the socket is bound
    bool valid;          // a real socket or an unknown handle
    std::string thrown;  // start of the error text, empty when nothing is thrown
};

std::ostream& operator<<(std::ostream& out, bind_case const& c) {
    return out << c.name;
}

const bind_case bind_cases[] = {
    {"once", 1, true, ""},
    {"twice: the second binding's 87 is accepted", 2, true, ""},
    {"an unknown handle", 1, false, "Couldn't bind file to completion port: (0x00000006)"},
};

}  // namespace

BOOST_DATA_TEST_CASE(binding_to_the_port, data::make(bind_cases), c) {
    port_fixture f;
    SOCKET s = loopback::make_socket(SOCK_STREAM);
    HANDLE handle = c.valid ? as_handle(s) : reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7ffffff0));
    std::string thrown;
    try {
        for (int i = 0; i < c.binds; ++i) soul::bind_to_completion_port(handle, f.port().get_port(), 2);
    } catch (std::runtime_error const& error) {
        thrown = error.what();
    }
    BOOST_CHECK_EQUAL(thrown.substr(0, c.thrown.size()), c.thrown);
    BOOST_CHECK_EQUAL(thrown.empty(), c.thrown.empty());
    closesocket(s);
}

BOOST_FIXTURE_TEST_CASE(transfers_that_finished_at_once_take_turns_with_the_ports_packets, port_fixture) {
    loopback::tcp_pair pair;
    // Three writes that finish at once, issued outside a step, wait in the port's own list;
    // then two reads that fail at once queue packets.
    for (int i = 0; i < 3; ++i) {
        counted_request* write = request_on(pair.client);
        write->buffer[0] = 'w';
        port().async_write(write, write->buffer, 1);
    }
    SOCKET unconnected[2] = {loopback::make_bound_socket(SOCK_STREAM), loopback::make_bound_socket(SOCK_STREAM)};
    for (SOCKET s : unconnected) {
        counted_request* read = request_on(s);
        port().async_read(read, read->buffer, sizeof read->buffer);
    }
    BOOST_REQUIRE_EQUAL(port().deliver_queued(4), 4u);
    BOOST_REQUIRE_EQUAL(target->deliveries.size(), 4u);
    // Finished at once (no error), packet (error), and so on, each kind in its order.
    std::string kinds;
    for (delivery const& d : target->deliveries) kinds += d.error == 0 ? 'w' : 'p';
    BOOST_CHECK_EQUAL(kinds, "wpwp");
    port().deliver_queued();
    BOOST_CHECK_EQUAL(target->deliveries.size(), 5u);
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    for (SOCKET s : unconnected) closesocket(s);
}

namespace {

// A target that takes a turn at a time: each delivery notes when it came and, while it has
// turns left, queues its next one.
class turn_taking_target : public soul::transfer_target {
public:
    turn_taking_target(soul::completion_port& port, int turns) : port_(port), turns_left_(turns) {}
    void transfer_completed(soul::transfer_request* request, DWORD error, DWORD bytes) override {
        deliveries.push_back({error, bytes});
        if (--turns_left_ > 0)
            port_.queue_next_turn(request);
        else
            delete request;
    }
    std::vector<std::pair<DWORD, DWORD>> deliveries;

private:
    soul::completion_port& port_;
    int turns_left_;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_queued_turn_comes_at_the_end_of_the_next_step_without_a_wait, port_fixture) {
    loopback::tcp_pair pair;
    boost::shared_ptr<turn_taking_target> taking = boost::make_shared<turn_taking_target>(port(), 3);
    port().queue_next_turn(new counted_request(loop, as_handle(pair.server), taking, live));
    BOOST_CHECK(port().has_next_turns());
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 1u);
    // Each step, however long it may wait, returns at once with one turn: the turn a delivery
    // queues waits for the next step.
    for (std::size_t step = 1; step <= 3; ++step) {
        const auto began = std::chrono::steady_clock::now();
        BOOST_CHECK(loop->process(5000));
        BOOST_CHECK(std::chrono::steady_clock::now() - began < std::chrono::seconds(2));
        BOOST_REQUIRE_EQUAL(taking->deliveries.size(), step);
        BOOST_CHECK(taking->deliveries.back() == (std::pair<DWORD, DWORD>(0, 0)));
    }
    BOOST_CHECK(!port().has_next_turns());
    BOOST_CHECK_EQUAL(port().transfers_in_flight(), 0u);
    BOOST_CHECK_EQUAL(live, 0);
    // No turn left: the step waits its time again.
    const auto began = std::chrono::steady_clock::now();
    BOOST_CHECK(!loop->process(300));
    BOOST_CHECK(std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(250));
}

BOOST_FIXTURE_TEST_CASE(a_target_that_always_wants_another_turn_lets_the_loop_shut_down, port_fixture) {
    loopback::tcp_pair pair;
    boost::shared_ptr<turn_taking_target> taking = boost::make_shared<turn_taking_target>(port(), 1000000);
    port().queue_next_turn(new counted_request(loop, as_handle(pair.server), taking, live));
    for (int i = 0; i < 5; ++i) loop->process(0);
    BOOST_CHECK_EQUAL(taking->deliveries.size(), 5u);
    // The shutdown gives the queued turn; the turn queued then is refused, its request deleted.
    loop.reset();
    BOOST_CHECK_EQUAL(taking->deliveries.size(), 6u);
    BOOST_CHECK_EQUAL(live, 0);
}
