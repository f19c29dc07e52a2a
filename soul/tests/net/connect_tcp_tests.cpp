/*
 * Tests for the TCP connector: refused connects, paced retries, names that do not resolve,
 * draining on disconnect, reconnects made from loss reports, and a loop destroyed under a live
 * connection. Each fixture test builds a loop that logs to a recording logger, a recording client
 * factory and a server factory. The tests then step the loop until the factories' built, failures
 * and losses lists show the expected reports. Attempts and pauses are counted from the connector's
 * own log lines at level 45. The last tests cover blocking connects, duration texts and scoped
 * time checks.
 */
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "net_test_support.hpp"
#include "support/captured_stream.hpp"
#include "support/loop_stepping.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/blocking_connect.hpp"
#include "soul/protocol/blocking_connect_tcp.hpp"
#include "soul/net/connect_tcp.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/log/logger_context.hpp"
#include "soul/log/scoped_time_check.hpp"
#include "soul/net/socket.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/net/tcp_connector.hpp"

using loop_stepping::step_until;

namespace {

// compare over the first start.size() characters gives zero only on a full match, so a text
// shorter than the prefix is false.
bool starts_with(std::string const& text, std::string const& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The client factory writes to the loop's logger so that starts() and the pause counts see its
// lines, while the server gets a logger of its own so its lines never add to those counts.
struct client_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(logger)};
    boost::shared_ptr<net_test::recording_client_factory> client =
        boost::make_shared<net_test::recording_client_factory>();
    boost::shared_ptr<net_test::recording_factory> server = boost::make_shared<net_test::recording_factory>();
    boost::shared_ptr<soul::listening_port_base> listening;

    client_fixture() {
        server->set_logger(boost::make_shared<recording_logger>(0));
        client->set_logger(logger);
    }
    // The port is disposed in the destructor body, so it goes before any member, the loop
    // included, is destroyed.
    ~client_fixture() {
        if (listening) listening->dispose();
    }
    // Port 0 lets the system choose; the chosen port is read back from the listening port.
    std::string listen() {
        listening = soul::listen_tcp(loop->get_shared_ptr(), 0, server);
        return std::to_string(listening->get_host().port);
    }
    // A port nothing listens on: one that was listened on and closed.
    std::string closed_port() {
        // Binding to port 0 takes a port the system chooses; the probe is never listened on and
        // closes on return, so a connect to that port is refused.
        soul::net::socket probe;
        sockaddr_in any = soul::net::make_address("127.0.0.1", "0", "tcp");
        soul::net::bind_socket(any, probe.get());
        return std::to_string(loopback::port_of(probe.get()));
    }
    // One line per attempt over the whole test, so a retry shows as a rise from 1 to 2.
    int starts() const { return logger->count(45, "Starting async connect connect to "); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_refused_connect_is_reported_once_and_may_be_retried, client_fixture) {
    const std::string port = closed_port();
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    BOOST_CHECK_EQUAL(logger->count(45, "Starting async connect connect to 127.0.0.1:" + port), 1);
    // connect() is refused while the first attempt is still in progress.
    BOOST_CHECK(!connector->connect());  // already connecting
    BOOST_REQUIRE(step_until(*loop, [&] { return client->failures.size() == 1; }));
    BOOST_CHECK(starts_with(client->failures[0], "connect tcp to 127.0.0.1:" + port + ": (0x0000274d)"));
    // A further 100 ms of steps shows the refusal is reported only once and builds no protocol.
    loop_stepping::step_for(*loop, 100);
    BOOST_CHECK_EQUAL(client->failures.size(), 1u);
    BOOST_CHECK(client->built.empty());
    // The retry after a failure waits: the attempt starts later, not inside connect(), and not
    // before its pause is over; but soon after it.
    const auto retried = std::chrono::steady_clock::now();
    // After a failure connect() is accepted, but the attempt is only scheduled, so the attempt
    // count stays at 1 and a 250 ms pause is logged.
    BOOST_CHECK(connector->connect());
    BOOST_CHECK_EQUAL(starts(), 1);
    BOOST_CHECK_EQUAL(logger->count(45, "Connecting to 127.0.0.1:" + port + " again in 250 ms"), 1);
    BOOST_REQUIRE(step_until(
        *loop, [&] { return starts() == 2; }, 30, 5));
    const auto paused =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - retried).count();
    // 240 rather than 250 leaves slack for clock granularity; 5000 bounds "soon after".
    BOOST_CHECK_GE(paused, 240);
    BOOST_CHECK_LT(paused, 5000);
    BOOST_REQUIRE(step_until(*loop, [&] { return client->failures.size() == 2; }));
}

// The expected delays double from 250 ms per failure after the first and stop at 30000: 7 failures
// give 250·2^6 = 16000, 8 would give 32000 and get the cap. A count of 100000 must still give the
// cap.
BOOST_AUTO_TEST_CASE(failed_connects_in_a_row_wait_longer_up_to_a_limit) {
    const unsigned long expected[] = {0, 250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (unsigned failures = 0; failures < 10; ++failures)
        BOOST_CHECK_EQUAL(soul::tcp_connector::retry_delay(failures), expected[failures]);
    BOOST_CHECK_EQUAL(soul::tcp_connector::retry_delay(100000), 30000u);
}

// A connection its client finds too short counts as a failed connect, after the failures before
// it: the pauses grow over short connections in a row, and a connection kept ends them.
BOOST_FIXTURE_TEST_CASE(short_connections_in_a_row_are_paced_as_failed_connects, client_fixture) {
    struct step {
        bool short_one;     // the client counts the connection as too short
        const char* pause;  // the pause before the next connect, or null for none
    };
    // Two short connections give 250 then 500 ms; a kept one resets the count and connects without
    // a pause; the next short one starts again at 250.
    const step steps[] = {{true, "250"}, {true, "500"}, {false, nullptr}, {true, "250"}};
    const std::string port = listen();
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    // count_short_connection belongs to the TCP connector, so the cast must succeed for the test
    // to go on.
    const boost::shared_ptr<soul::tcp_connector> paced = boost::dynamic_pointer_cast<soul::tcp_connector>(connector);
    BOOST_REQUIRE(paced);
    std::size_t n = 0;
    for (step const& s : steps) {
        BOOST_TEST_CONTEXT("connection " << n) {
            // made == 1 makes sure the connection had started before it is counted short and
            // dropped.
            BOOST_REQUIRE(
                step_until(*loop, [&] { return client->built.size() == n + 1 && client->built[n]->made == 1; }));
            if (s.short_one) paced->count_short_connection();
            client->built[n]->lose_connection();
            BOOST_REQUIRE(step_until(*loop, [&] { return client->losses.size() == n + 1; }));
            // The pause lines are counted before connect(), so the difference shows whether that
            // call logged a pause.
            const int pauses = logger->count(45, " again in ");
            BOOST_CHECK(connector->connect());
            BOOST_CHECK_EQUAL(logger->count(45, " again in "), pauses + (s.pause ? 1 : 0));
            if (s.pause)
                BOOST_CHECK_GE(logger->count(45, "Connecting to 127.0.0.1:" + port + " again in " + s.pause + " ms"),
                               1);
        }
        ++n;
    }
    // The last connect(), made after a kept-style step, must still produce connection n.
    BOOST_REQUIRE(step_until(*loop, [&] { return client->built.size() == n + 1; }));
}

BOOST_FIXTURE_TEST_CASE(names_that_do_not_resolve_are_reported_as_failures, client_fixture) {
    struct resolve_case {
        const char* host;
        const char* port;
        const char* starts;
    };
    // A bad service fails in the service lookup and a host in the reserved .invalid domain fails
    // in the host lookup; each message is matched only by its start.
    const resolve_case cases[] = {
        {"127.0.0.1", "no-such-svc", "getservbyname no-such-svc tcp: (0x"},
        {"no-such-host.invalid", "80", "gethostbyname no-such-host.invalid: (0x00002af"},
    };
    for (resolve_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.host << ":" << c.port) {
            // Cleared so that each case waits for its own single report.
            client->failures.clear();
            soul::connect_tcp(loop->get_shared_ptr(), client, c.host, c.port);
            BOOST_REQUIRE(step_until(*loop, [&] { return client->failures.size() == 1; }));
            BOOST_CHECK_MESSAGE(starts_with(client->failures[0], c.starts), client->failures[0]);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(a_connection_is_named_by_its_peer_and_disconnect_drains_it, client_fixture) {
    const std::string port = listen();
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    BOOST_REQUIRE(step_until(*loop, [&] { return client->built.size() == 1 && server->built.size() == 1; }));
    BOOST_CHECK_EQUAL(client->built[0]->made, 1);
    BOOST_CHECK_EQUAL(client->built[0]->get_connection()->name(), "127.0.0.1:" + port);
    BOOST_CHECK(!connector->connect());  // connected

    // A period of 251 does not divide the 64 KiB length or any power of two, so dropped, repeated
    // or reordered chunks break the match.
    std::string data(64 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    client->built[0]->send(data);
    bool refused_from_report = false;
    // connect() is tried inside the loss report that follows disconnect(), where it is expected to
    // be refused.
    client->on_lost = [&](boost::shared_ptr<soul::connector_base> reporting) {
        refused_from_report = !reporting->connect();
    };
    // disconnect() closes only after the queued data is sent, so the server receives all 64 KiB
    // and the loss reads as a drained close.
    connector->disconnect();
    BOOST_REQUIRE(step_until(*loop, [&] { return client->losses.size() == 1 && server->built[0]->lost == 1; }));
    BOOST_CHECK(server->built[0]->received == data);
    BOOST_CHECK_EQUAL(client->losses[0], "Drained socket closed");
    BOOST_CHECK(refused_from_report);
    BOOST_CHECK_EQUAL(client->built[0]->lost, 1);
    // 200 ms more shows that no reconnect and no second loss follow.
    loop_stepping::step_for(*loop, 200);
    BOOST_CHECK_EQUAL(client->losses.size(), 1u);
    BOOST_CHECK_EQUAL(client->built.size(), 1u);
}

BOOST_FIXTURE_TEST_CASE(a_lost_connection_reconnects_at_once, client_fixture) {
    const std::string port = listen();
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    BOOST_REQUIRE(step_until(*loop, [&] { return server->built.size() == 1 && client->built.size() == 1; }));
    int starts_in_report = -1;
    // A connect from inside the loss report is accepted and, with no failure before it, starts at
    // once: the count is already 2 when the callback returns.
    client->on_lost = [&](boost::shared_ptr<soul::connector_base> reporting) {
        BOOST_CHECK(reporting->connect());
        starts_in_report = starts();
    };
    server->built[0]->lose_connection();
    BOOST_REQUIRE(step_until(*loop, [&] { return client->losses.size() == 1; }));
    BOOST_CHECK_EQUAL(client->losses[0], "End of input data stream");
    BOOST_CHECK_EQUAL(starts_in_report, 2);  // started inside connect(), without a pause
    BOOST_REQUIRE(step_until(*loop, [&] { return client->built.size() == 2 && server->built.size() == 2; }));
    BOOST_CHECK_EQUAL(client->built[1]->made, 1);
    // The callback is cleared so the loss caused by disconnect() does not reconnect.
    client->on_lost = nullptr;
    connector->disconnect();
    BOOST_REQUIRE(step_until(*loop, [&] { return client->losses.size() == 2; }));
}

// A protocol that cannot start its conversation throws from connection_made. The connection
// existed, so the factory hears of its loss once and of no failed connect; the connect it makes
// from that report is the connector's one attempt, and its connection is the one it tracks.
BOOST_FIXTURE_TEST_CASE(a_connection_lost_in_connection_made_is_reported_once_and_the_reconnect_is_tracked,
                        client_fixture) {
    const std::string port = listen();
    // Only the first protocol, built while the list is still empty, throws from connection_made.
    client->prepare = [this](net_test::recording_protocol& protocol) {
        if (client->built.empty())
            protocol.on_made = [](net_test::recording_protocol&) { throw std::runtime_error("cannot start"); };
    };
    // Both reports reconnect, so any extra failure or loss report would show as an extra attempt
    // and an extra server connection.
    client->on_lost = [](boost::shared_ptr<soul::connector_base> reporting) { reporting->connect(); };
    client->on_failed = [](boost::shared_ptr<soul::connector_base> reporting) { reporting->connect(); };
    std::vector<std::string> thrown;
    // The exception of connection_made goes on to the caller of the loop's step.
    auto step_for = [&](int milliseconds, std::function<bool()> const& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            try {
                loop->process(20);
            } catch (std::exception const& failure) {
                thrown.push_back(failure.what());
            }
        }
        return done();
    };
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    BOOST_REQUIRE(step_for(30000, [&] { return client->built.size() == 2 && client->built[1]->made == 1; }));
    // Steps a full second with a condition that never holds, giving any stray attempt time to
    // appear.
    step_for(1000, [] { return false; });  // a stray further attempt would show by now
    BOOST_CHECK_EQUAL(server->built.size(), 2u);
    BOOST_CHECK_EQUAL(client->built.size(), 2u);
    BOOST_CHECK(client->failures.empty());
    BOOST_REQUIRE_EQUAL(client->losses.size(), 1u);
    BOOST_CHECK_EQUAL(client->losses[0], "cannot start");
    BOOST_REQUIRE_EQUAL(thrown.size(), 1u);
    BOOST_CHECK_EQUAL(thrown[0], "cannot start");
    boost::shared_ptr<soul::tcp_connector> tcp = boost::dynamic_pointer_cast<soul::tcp_connector>(connector);
    BOOST_REQUIRE(tcp);
    // The connector tracks the connection made from the loss report, not the one that threw.
    BOOST_CHECK(tcp->current_connection() == client->built[1]->get_connection());
    BOOST_CHECK(!connector->connect());  // connected

    // Disconnecting closes the tracked connection and opens none.
    client->on_lost = nullptr;
    client->on_failed = nullptr;
    connector->disconnect();
    BOOST_CHECK(step_for(30000, [&] { return client->losses.size() == 2 && server->built[1]->lost == 1; }));
    BOOST_CHECK_EQUAL(server->built.size(), 2u);
}

BOOST_FIXTURE_TEST_CASE(disconnecting_while_connecting_reports_nothing_and_closes_the_socket, client_fixture) {
    const std::string port = listen();
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    // Disconnecting before the first step still lets the in-flight connection reach the server,
    // which sees it open and close.
    connector->disconnect();
    // The server sees the connection come and go; the client side reports nothing.
    BOOST_REQUIRE(step_until(*loop, [&] { return server->built.size() == 1 && server->built[0]->lost == 1; }));
    loop_stepping::step_for(*loop, 200);
    BOOST_CHECK(client->failures.empty());
    BOOST_CHECK(client->losses.empty());
    BOOST_CHECK(client->built.empty());
    // After a disconnect made while connecting, connect() is still expected to be refused.
    BOOST_CHECK(!connector->connect());
}

BOOST_FIXTURE_TEST_CASE(a_connector_forgets_a_connection_that_ends_without_a_report, client_fixture) {
    const std::string port = listen();
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port);
    BOOST_REQUIRE(step_until(*loop, [&] { return client->built.size() == 1; }));
    boost::shared_ptr<soul::tcp_connector> tcp = boost::dynamic_pointer_cast<soul::tcp_connector>(connector);
    BOOST_REQUIRE(tcp);
    BOOST_CHECK(tcp->current_connection() != nullptr);
    // The loop goes away under the connection: whatever happens to it, the connector must
    // not keep pointing at it, and disconnecting afterwards touches nothing.
    listening.reset();
    loop.reset();
    BOOST_CHECK(tcp->current_connection() == nullptr);
    BOOST_CHECK(!tcp->connecting());
    // The connector must already have forgotten the connection, so this call has nothing left to
    // close.
    connector->disconnect();
}

BOOST_FIXTURE_TEST_CASE(blocking_connects, client_fixture) {
    try {
        // A blocking connect to a refused port is expected to throw a socket error, not to return.
        soul::net::connect_to("127.0.0.1", closed_port().c_str());
        BOOST_ERROR("a connect to a closed port succeeded");
    } catch (soul::net::socket_error const& failure) {
        BOOST_CHECK(starts_with(failure.what(), "Couldn't connect: (0x0000274d)"));
    }
    const std::string port = listen();
    boost::shared_ptr<net_test::recording_protocol> protocol = boost::make_shared<net_test::recording_protocol>();
    std::string logged;
    {
        // With empty loggers, each blocking connect's "Remote connection established." line is
        // expected on std::clog, which is captured here.
        const captured_stream captured(std::clog);
        soul::blocking_connect_tcp(*loop, protocol, "127.0.0.1", port.c_str(), boost::shared_ptr<soul::logger_base>());
        soul::blocking_connect_tcp(loop->get_shared_ptr(), client, "127.0.0.1", port.c_str(),
                                   boost::shared_ptr<soul::logger_base>());
        logged = captured.text();
    }
    BOOST_CHECK_EQUAL(logged, "127.0.0.1:" + port + ": Remote connection established.\n127.0.0.1:" + port +
                                  ": Remote connection established.\n");
    BOOST_CHECK_EQUAL(protocol->made, 1);
    BOOST_CHECK_EQUAL(client->built.size(), 1u);
    // The two blocking connections show as two server protocols; either may receive the ping,
    // since the order of accepts is not fixed.
    BOOST_REQUIRE(step_until(*loop, [&] { return server->built.size() == 2; }));
    protocol->send("ping");
    BOOST_REQUIRE(step_until(
        *loop, [&] { return server->built[0]->received == "ping" || server->built[1]->received == "ping"; }));
}

BOOST_AUTO_TEST_CASE(duration_texts) {
    struct duration_case {
        double seconds;
        const char* text;
    };
    // The cases expect the largest unit among s, ms, us and ns in which the value is at least 5,
    // truncated, and ps below that: 7.9 gives 7s, 1.1 gives 1100ms, 3e-9 gives 3000ps; negatives
    // give "neg".
    const duration_case cases[] = {{-1, "neg"},     {7.9, "7s"},        {5, "5s"},        {1.1, "1100ms"},
                                   {2.5, "2500ms"}, {0.0042, "4200us"}, {3e-9, "3000ps"}, {0, "0ps"},
                                   {0.005, "5ms"},  {4.999, "4999ms"}};
    for (duration_case const& c : cases) BOOST_CHECK_EQUAL(soul::duration_text(c.seconds), c.text);
}

BOOST_AUTO_TEST_CASE(a_scope_over_its_limit_warns_through_the_logger_context) {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(20);
    soul::scoped_logger_context context(logger);
    {
        // A limit of 0 with a 3 ms sleep must go over its limit and warn once.
        soul::scoped_time_check check(0, "the slow part");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    { soul::scoped_time_check quiet(60000, "the quick part"); }
    {
        // The same sleep with disable() called logs nothing, so only one warning is counted.
        soul::scoped_time_check disabled(0, "the ignored part");
        disabled.disable();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    BOOST_CHECK_EQUAL(logger->count(20, "Performance warning: "), 1);
    BOOST_CHECK_EQUAL(logger->count(20, " elapsed during the slow part."), 1);
    // The zero limit is written with the same duration text, so 0 shows as "0ps".
    BOOST_CHECK_EQUAL(logger->count(20, "Expected less than 0ps."), 1);
}
