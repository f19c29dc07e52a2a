#include <boost/test/unit_test.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include "fake_registry.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "socketserver/tickertalk_message_reader.hpp"
#include "socketserver/tickertalk_reply.hpp"
#include "soul/log/log_level.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/protocol/plaintalk_field.hpp"
#include "support/captured_stream.hpp"
#include "support/loop_stepping.hpp"
#include "tickertalk_test_support.hpp"

using tickertalk_test::test_client;

namespace {

using soul::plaintalk_counted;

// A tickertalk server on a port the system chooses, over a fake registry, on a loop that the
// test steps.
struct server_fixture {
    boost::shared_ptr<recording_logger> loop_logger = boost::make_shared<recording_logger>(100, "loop");
    boost::shared_ptr<recording_logger> tickertalk_logger = boost::make_shared<recording_logger>(100, "tickertalk");
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(loop_logger)};
    fake_registry registry;
    boost::shared_ptr<tickertalk_factory> factory =
        boost::make_shared<tickertalk_factory>(tickertalk_logger, loop.get(), &registry);
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop->get_shared_ptr(), 0, factory);
    // The texts of exceptions that left a loop step.
    std::vector<std::string> loop_failures;

    ~server_fixture() {
        if (port) port->dispose();
    }

    recording_logger const& log() const { return *tickertalk_logger; }

    void step() {
        try {
            loop->process(20);
        } catch (std::exception const& failure) {
            loop_failures.push_back(failure.what());
        }
    }
    bool step_until(std::function<bool()> const& done, int seconds = 30) {
        return loop_stepping::repeat_until([this] { step(); }, done, seconds);
    }
    // For "nothing more happens" checks.
    void step_for(int milliseconds) {
        loop_stepping::repeat_for([this] { step(); }, milliseconds);
    }

    // A client whose connection the server has accepted (so clients are accepted in the order
    // they are made).
    std::unique_ptr<test_client> connect_client() {
        const int built = log().count(80, "Creating new tickertalk protocol.");
        std::unique_ptr<test_client> client(new test_client(port->get_host().port));
        BOOST_REQUIRE(step_until([&] { return log().count(80, "Creating new tickertalk protocol.") == built + 1; }));
        return client;
    }
    // Sends the request and returns the next whole line the client receives.
    std::string ask(test_client& client, std::string const& request) {
        client.send_text(request);
        BOOST_REQUIRE(step_until([&] { return client.has_line(); }));
        return client.take_line();
    }
};

struct wire_case {
    std::string request;
    std::string reply;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(requests_are_answered_with_the_exact_reply_lines, server_fixture) {
    registry.AddTicker("sport");
    registry.tickers["sport"]->answer = false;
    registry.calls.clear();
    const std::vector<wire_case> cases = {
        {"1 protocol tickertalk noevents\r\n", "1 protocol tickertalk noevents\r\n"},
        {"9\r\n", "9 error {18}incomplete command\r\n"},
        {"9 Foo\r\n", "9 error {15}not implemented Foo\r\n"},
        {"9 addticker x\r\n", "9 error {15}not implemented addticker\r\n"},
        {"4 ListTickers x\r\n", "4 error {53}ListTickers: Wrong argument count. Got 1, expected 0.\r\n"},
        {"4 AddTicker\r\n", "4 error {51}AddTicker: Wrong argument count. Got 0, expected 1.\r\n"},
        {"4 DeleteTicker a b\r\n", "4 error {54}DeleteTicker: Wrong argument count. Got 2, expected 1.\r\n"},
        {"5 on_ticker\r\n", "5 error {60}on_ticker: Wrong argument count. Got 0, expected at least 2.\r\n"},
        {"5 on_ticker news\r\n", "5 error {60}on_ticker: Wrong argument count. Got 1, expected at least 2.\r\n"},
        {"6 on_ticker news Flush\r\n", "6 ok {22}Created ticker: 'news' ok\r\n"},
        {"7 on_ticker sport SetNextGroup g1\r\n", "7 error {20}SetNextGroup failed.\r\n"},
        {"7 on_ticker news SetNextGroup g1\r\n", "7 ok\r\n"},
        {"8 on_ticker news Flush x\r\n",
         "8 error " + plaintalk_counted("Flush: Wrong argument count. Got 1, expected 0.") + "\r\n"},
        {"8 on_ticker news flush\r\n",
         "8 error " + plaintalk_counted("Command not implemented on ticker: 'flush'") + "\r\n"},
        {"8 on_ticker news pause_ticker\r\n", "8 ok " + plaintalk_counted("Running pause on ticker") + "\r\n"},
        {"8 on_ticker news GetGroups extra\r\n", "8 ok " + plaintalk_counted("news\nsport\n") + "\r\n"},
        {"8 on_ticker news AddIndGroupFromText i n t d sd ed tp p l e\r\n",
         "8 error " + plaintalk_counted("Could not convert parameter 'i' to integer.") + "\r\n"},
        {"10 AddTicker {7}new one\r\n", "10 ok " + plaintalk_counted("Added ticker 'new one'") + "\r\n"},
        {"11 AddTicker news\r\n", "11 error " + plaintalk_counted("Refused ticker 'news'") + "\r\n"},
        {"12 ListTickers\r\n", "12 ok " + plaintalk_counted("new one\nnews\nsport\n") + "\r\n"},
        {"13 DeleteTicker {7}new one\r\n", "13 ok\r\n"},
        // A CR anywhere outside a counted part is dropped; an LF alone ends the line too.
        {"14 List\rTickers\n", "14 ok " + plaintalk_counted("news\nsport\n") + "\r\n"},
    };
    std::unique_ptr<test_client> client = connect_client();
    for (wire_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.request) {
            BOOST_CHECK_EQUAL(ask(*client, c.request), c.reply);
        }
    }
    // The count check of "on_ticker" comes first: no ticker was looked up or made for it.
    BOOST_CHECK_EQUAL(registry.calls[0], "GetTicker(news)");
    BOOST_CHECK_EQUAL(registry.calls[1], "AddTicker(news)");
    BOOST_CHECK_EQUAL(registry.calls[2], "GetTicker(news)");
    // Refused counts, names and conversions never reached the ticker.
    const std::vector<std::string> ticker_calls = {"Flush()", "SetNextGroup(g1)", "PauseTicker()", "GetGroups()"};
    std::vector<std::string> const& made = registry.tickers["news"]->calls;
    BOOST_CHECK_EQUAL_COLLECTIONS(made.begin(), made.end(), ticker_calls.begin(), ticker_calls.end());
    BOOST_CHECK(loop_failures.empty());
}

BOOST_FIXTURE_TEST_CASE(a_ticker_that_cannot_be_made_is_reported, server_fixture) {
    registry.refuse_new_tickers = true;
    std::unique_ptr<test_client> client = connect_client();
    BOOST_CHECK_EQUAL(ask(*client, "5 on_ticker news Flush\r\n"),
                      "5 error " + plaintalk_counted("Can't create ticker: 'news'") + "\r\n");
    const std::vector<std::string> expected = {"GetTicker(news)", "AddTicker(news)", "GetTicker(news)"};
    BOOST_CHECK(registry.calls == expected);
}

// No ticker can have a name longer than its objects' names hold: the server keeps one byte more
// of a ticker name, so that the registry still refuses it, and passes the rest of a huge one over
// as it arrives. The arguments of ticker commands stay whole.
BOOST_FIXTURE_TEST_CASE(a_ticker_name_reaches_the_registry_cut_past_the_longest_a_ticker_has, server_fixture) {
    const std::size_t kept = tickertalk_message_reader::kept_name_bytes;
    BOOST_TEST(kept == 745u);  // 248 characters of three bytes, and one byte more
    const std::string cut(kept, 'n');
    const std::string huge(16u << 20, 'n');
    const std::string told = ": a ticker name of 16777216 bytes, read as its first 745: no ticker has a longer one";
    const struct {
        const char* what;
        std::string request;
        std::vector<std::string> calls;
        std::vector<std::string> warnings;
    } cases[] = {
        {"AddTicker of the longest kept", "1 AddTicker " + cut + "\r\n", {"AddTicker(" + cut + ")"}, {}},
        {"AddTicker of one byte more",
         "1 AddTicker " + cut + "n\r\n",
         {"AddTicker(" + cut + ")"},
         {"AddTicker: a ticker name of 746 bytes, read as its first 745: no ticker has a longer one"}},
        {"AddTicker of 16 MiB",
         "1 AddTicker {" + std::to_string(huge.size()) + "}" + huge + "\r\n",
         {"AddTicker(" + cut + ")"},
         {"AddTicker" + told}},
        {"DeleteTicker of 16 MiB",
         "1 DeleteTicker " + huge + "\r\n",
         {"DeleteTicker(" + cut + ")"},
         {"DeleteTicker" + told}},
        {"on_ticker of 16 MiB",
         "1 on_ticker " + huge + " Flush\r\n",
         {"GetTicker(" + cut + ")", "AddTicker(" + cut + ")", "GetTicker(" + cut + ")"},
         {"on_ticker" + told}},
        {"a ticker command's argument", "1 on_ticker news SetNextGroup " + huge + "\r\n", {"GetTicker(news)"}, {}},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            registry.calls.clear();
            registry.tickers.clear();
            registry.AddTicker("news");
            registry.calls.clear();
            std::unique_ptr<test_client> client = connect_client();
            // Sent beside the loop: the request is larger than what the sockets hold.
            std::thread sender([&] { client->send_text(c.request); });
            const bool answered = step_until([&] { return client->has_line(); });
            sender.join();
            BOOST_TEST_REQUIRE(answered);
            const std::string reply = client->take_line();
            BOOST_TEST(reply.compare(0, 2, "1 ") == 0);
            BOOST_TEST(registry.calls == c.calls, boost::test_tools::per_element());
            BOOST_TEST(log().texts(30) == c.warnings, boost::test_tools::per_element());
            tickertalk_logger->clear();
        }
    }
    // The argument reached the ticker whole.
    BOOST_TEST(registry.tickers["news"]->calls.size() == 1u);
    BOOST_TEST(registry.tickers["news"]->calls.front().size() > huge.size());
    BOOST_TEST(loop_failures.empty());
}

// A tag that would break the reply line if written plain goes back in the counted form; other
// reply fields with a line break are counted anyway.
BOOST_FIXTURE_TEST_CASE(tags_and_texts_with_line_breaks_never_break_the_reply_line, server_fixture) {
    registry.AddTicker("a\r\nb");
    const std::vector<wire_case> cases = {
        {"{4}a\r\nb ListTickers\r\n", "{4}a\r\nb ok {5}a\r\nb\n\r\n"},
        {"{3}a b ListTickers\r\n", "{3}a b ok {5}a\r\nb\n\r\n"},
        {"{3}a{b Foo\r\n", "{3}a{b error {15}not implemented Foo\r\n"},
        {"x}y Foo\r\n", "x}y error {15}not implemented Foo\r\n"},
        {"1 {3}F\no\r\n", "1 error {15}not implemented {3}F\no\r\n"},
    };
    std::unique_ptr<test_client> client = connect_client();
    for (wire_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.request) {
            BOOST_CHECK_EQUAL(ask(*client, c.request), c.reply);
        }
    }
    soul::message line;
    start_line(line, "tag");
    line.add_field("ok");
    BOOST_CHECK_EQUAL(line.str(), "tag ok");
    start_line(line, "\n");
    BOOST_CHECK_EQUAL(line.str(), "{1}\n");
}

// Each silent request is followed by one that is answered: the first line back must be that
// answer.
BOOST_FIXTURE_TEST_CASE(requests_with_an_empty_tag_get_no_reply, server_fixture) {
    std::unique_ptr<test_client> client = connect_client();
    for (std::string silent : {"\r\n", "\n", "{0} AddTicker x\r\n", " AddTicker x\r\n", "{} protocol\r\n"}) {
        BOOST_TEST_CONTEXT(silent) {
            BOOST_CHECK_EQUAL(ask(*client, silent + "2 Foo\r\n"), "2 error {15}not implemented Foo\r\n");
        }
    }
    BOOST_CHECK(registry.calls.empty());
    step_for(200);
    BOOST_CHECK_EQUAL(client->pending(), "");
}

BOOST_FIXTURE_TEST_CASE(a_request_with_a_count_that_is_not_all_digits_runs_nothing, server_fixture) {
    const captured_stream errors(std::cerr);
    std::unique_ptr<test_client> client = connect_client();
    const std::vector<wire_case> cases = {
        {"1 AddTicker {-5}abc\r\n", "1 error {9}bad count\r\n"},
        {"2 AddTicker {+5}abc\r\n", "2 error {9}bad count\r\n"},
        {"3 AddTicker { 5}abc\r\n", "3 error {9}bad count\r\n"},
        {"4 AddTicker {5 }abc\r\n", "4 error {9}bad count\r\n"},
        {"5 on_ticker news {x}Flush\r\n", "5 error {9}bad count\r\n"},
        {"6 DeleteTicker {1x2}abcdefghijkl\r\n", "6 error {9}bad count\r\n"},
        // A count the line feed cuts: the line ends the request.
        {"7 AddTicker {12\r\n", "7 error {9}bad count\r\n"},
        // The tag had not ended: nothing to answer with; the next request is answered.
        {"8{-1} AddTicker x\r\n9 Foo\r\n", "9 error {15}not implemented Foo\r\n"},
        // Leading zeros are digits: this count is good.
        {"10 AddTicker {05}abcde\r\n", "10 ok " + plaintalk_counted("Added ticker 'abcde'") + "\r\n"},
    };
    for (wire_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.request) {
            BOOST_CHECK_EQUAL(ask(*client, c.request), c.reply);
        }
    }
    // Only the good count reached the registry.
    BOOST_CHECK(registry.calls == std::vector<std::string>{"AddTicker(abcde)"});
    BOOST_CHECK_EQUAL(errors.count("plaintalk: bad raw count digit in: '"), 8);
    step_for(100);
    BOOST_CHECK_EQUAL(client->pending(), "");
    BOOST_CHECK(loop_failures.empty());
}

BOOST_FIXTURE_TEST_CASE(pipelined_and_split_requests_are_answered_in_order, server_fixture) {
    std::unique_ptr<test_client> client = connect_client();
    client->send_text("1 Foo\r\n2 Bar\r\n");
    // Two lines, within a short time: a reply that comes shortened fails the checks below at once.
    BOOST_REQUIRE(step_until([&] { return client->whole_lines() >= 2u; }, 10));
    BOOST_CHECK_EQUAL(client->take_line(), "1 error {15}not implemented Foo\r\n");
    BOOST_CHECK_EQUAL(client->take_line(), "2 error {15}not implemented Bar\r\n");

    // Split inside a count and inside the counted bytes: one reply once the line is complete.
    client->send_text("3 AddTicker {1");
    step_for(100);
    client->send_text("1}ticker");
    step_for(100);
    BOOST_CHECK_EQUAL(client->pending(), "");
    BOOST_CHECK_EQUAL(ask(*client, " name\r\n"), "3 ok " + plaintalk_counted("Added ticker 'ticker name'") + "\r\n");
}

BOOST_FIXTURE_TEST_CASE(runtime_errors_and_failed_conversions_are_answered_after_the_fields_so_far, server_fixture) {
    std::unique_ptr<test_client> client = connect_client();
    registry.on_call = [] { throw std::runtime_error("boom"); };
    BOOST_CHECK_EQUAL(ask(*client, "1 ListTickers\r\n"), "1 error boom\r\n");
    registry.on_call = nullptr;

    // The ticker is made, then its operation throws: the error follows the "Created" fields.
    registry.AddTicker("made");
    registry.calls.clear();
    boost::shared_ptr<recording_ticker> ticker = registry.tickers["made"];
    registry.tickers.erase("made");
    fake_registry* r = &registry;
    registry.on_call = [r, ticker] {
        if (r->calls.back() == "AddTicker(news)") r->tickers["news"] = ticker;
    };
    ticker->on_call = [] { throw std::runtime_error("ticker broke"); };
    BOOST_CHECK_EQUAL(ask(*client, "2 on_ticker news Flush\r\n"),
                      "2 ok {22}Created ticker: 'news' error {12}ticker broke\r\n");
    ticker->on_call = [] { throw boost::bad_lexical_cast(); };
    const std::string reply = ask(*client, "3 on_ticker news Flush\r\n");
    const std::string text = boost::bad_lexical_cast().what();
    BOOST_CHECK_EQUAL(reply, "3 error {" + std::to_string(text.size()) + "}" + text + "\r\n");
    BOOST_CHECK(loop_failures.empty());
}

// Any other exception leaves the request unanswered and reaches the loop; that connection is
// dropped rather than left waiting, and the server serves the others.
BOOST_FIXTURE_TEST_CASE(other_exceptions_reach_the_loop_and_drop_that_connection, server_fixture) {
    std::unique_ptr<test_client> failing = connect_client();
    std::unique_ptr<test_client> other = connect_client();
    registry.on_call = [] { throw std::logic_error("not for replies"); };
    failing->send_text("1 ListTickers\r\n");
    BOOST_REQUIRE(step_until([&] { return failing->ended(); }));
    BOOST_CHECK_EQUAL(failing->pending(), "");
    BOOST_REQUIRE_EQUAL(loop_failures.size(), 1u);
    BOOST_CHECK_EQUAL(loop_failures[0], "not for replies");
    registry.on_call = nullptr;
    BOOST_CHECK_EQUAL(ask(*other, "2 ListTickers\r\n"), "2 ok\r\n");
}

namespace {

const std::vector<std::string> run_notification = {"run", "Apple up?TTL=4", "news"};
const std::string run_line = "* run {14}Apple up?TTL=4 news\r\n";

}  // namespace

BOOST_FIXTURE_TEST_CASE(notifications_reach_the_connections_that_asked_in_accept_order, server_fixture) {
    std::unique_ptr<test_client> first = connect_client();
    std::unique_ptr<test_client> second = connect_client();
    std::unique_ptr<test_client> third = connect_client();
    BOOST_CHECK_EQUAL(ask(*first, "1 protocol\r\n"), "1 protocol tickertalk noevents\r\n");
    BOOST_CHECK_EQUAL(ask(*second, "1 protocol tickertalk noevents\r\n"), "1 protocol tickertalk noevents\r\n");
    BOOST_CHECK_EQUAL(ask(*third, "1 protocol tickertalk\r\n"), "1 protocol tickertalk noevents\r\n");

    factory->broadcast_event(run_notification);
    BOOST_REQUIRE(step_until([&] { return first->has_line() && third->has_line(); }));
    BOOST_CHECK_EQUAL(first->take_line(), run_line);
    BOOST_CHECK_EQUAL(third->take_line(), run_line);
    BOOST_CHECK_EQUAL(log().count(50, "Sent event to 2/3: \"* run {14}Apple up?TTL=4 news\""), 1);
    // Written to the connections in the order they were accepted.
    const std::vector<std::string> order = loop_logger->labels_of(95, "Buffering for writing \"* run");
    const std::vector<std::string> expected = {"loop/" + first->name, "loop/" + third->name};
    BOOST_CHECK_EQUAL_COLLECTIONS(order.begin(), order.end(), expected.begin(), expected.end());

    // Every field is encoded as plaintalk encodes; the star never is.
    factory->broadcast_event({"event", "", "a b", "{x", "x}", "two\r\nlines"});
    BOOST_REQUIRE(step_until([&] { return first->has_line() && third->has_line(); }));
    BOOST_CHECK_EQUAL(first->take_line(), "* event {0} {3}a b {2}{x x} {10}two\r\nlines\r\n");
    BOOST_CHECK_EQUAL(third->take_line(), "* event {0} {3}a b {2}{x x} {10}two\r\nlines\r\n");
    // The record of it is one line: what the fields hold is escaped.
    BOOST_CHECK_EQUAL(log().count(50, "Sent event to 2/3: \"* event {0} {3}a b {2}{x x} {10}two\\r\\nlines\""), 1);

    // Switched off again by a later request, whatever field says "noevents"; on again without.
    BOOST_CHECK_EQUAL(ask(*first, "noevents protocol\r\n"), "noevents protocol tickertalk noevents\r\n");
    BOOST_CHECK_EQUAL(ask(*second, "2 protocol x\r\n"), "2 protocol tickertalk noevents\r\n");
    factory->broadcast_event({"at_end", "news"});
    BOOST_REQUIRE(step_until([&] { return second->has_line() && third->has_line(); }));
    BOOST_CHECK_EQUAL(second->take_line(), "* at_end news\r\n");
    BOOST_CHECK_EQUAL(third->take_line(), "* at_end news\r\n");
    step_for(200);
    BOOST_CHECK_EQUAL(first->pending(), "");
    BOOST_CHECK_EQUAL(second->pending(), "");
    BOOST_CHECK_EQUAL(third->pending(), "");
}

BOOST_FIXTURE_TEST_CASE(a_long_notification_is_recorded_by_its_start_and_its_length, server_fixture) {
    std::unique_ptr<test_client> client = connect_client();
    BOOST_CHECK_EQUAL(ask(*client, "1 protocol\r\n"), "1 protocol tickertalk noevents\r\n");
    const std::string message(1 << 20, 'm');
    factory->broadcast_event({"run", message, "news"});
    const std::string line = "* run " + message + " news";
    BOOST_REQUIRE(step_until([&] { return client->has_line(); }));
    BOOST_CHECK(client->take_line() == line + "\r\n");
    BOOST_CHECK(log().texts(50) == std::vector<std::string>{"Sent event to 1/1: \"* run " + std::string(250, 'm') +
                                                            "\"..." + std::to_string(line.size()) + " bytes\"\""});
}

BOOST_FIXTURE_TEST_CASE(a_broadcast_nobody_asked_for_sends_and_logs_nothing, server_fixture) {
    factory->broadcast_event(run_notification);  // no connection at all
    std::unique_ptr<test_client> silent = connect_client();
    std::unique_ptr<test_client> refusing = connect_client();
    BOOST_CHECK_EQUAL(ask(*refusing, "1 protocol noevents\r\n"), "1 protocol tickertalk noevents\r\n");
    factory->broadcast_event(run_notification);
    step_for(300);
    BOOST_CHECK_EQUAL(silent->pending(), "");
    BOOST_CHECK_EQUAL(refusing->pending(), "");
    BOOST_CHECK_EQUAL(log().count(50, "Sent event"), 0);
}

BOOST_FIXTURE_TEST_CASE(a_connection_that_went_leaves_the_table, server_fixture) {
    std::unique_ptr<test_client> staying = connect_client();
    std::unique_ptr<test_client> leaving = connect_client();
    BOOST_CHECK_EQUAL(ask(*staying, "1 protocol\r\n"), "1 protocol tickertalk noevents\r\n");
    BOOST_CHECK_EQUAL(ask(*leaving, "1 protocol\r\n"), "1 protocol tickertalk noevents\r\n");
    factory->broadcast_event({"empty", "news"});
    BOOST_REQUIRE(step_until([&] { return staying->has_line() && leaving->has_line(); }));
    BOOST_CHECK_EQUAL(log().count(50, "Sent event to 2/2: \"* empty news\""), 1);

    leaving.reset();
    BOOST_REQUIRE(step_until([&] { return loop_logger->count(45, "Connection lost.") == 1; }));
    factory->broadcast_event({"empty", "news"});
    BOOST_CHECK_EQUAL(log().count(50, "Sent event to 1/1: \"* empty news\""), 1);
    BOOST_CHECK_EQUAL(log().count(20, "Internal error: Could not locate protocol."), 0);
}

// The factory can go before the connections it served (a tear-down in the other order): they
// are then destroyed without reaching back into it.
BOOST_FIXTURE_TEST_CASE(protocols_outliving_their_factory_are_destroyed_safely, server_fixture) {
    std::unique_ptr<test_client> client = connect_client();
    BOOST_CHECK_EQUAL(ask(*client, "1 Foo\r\n"), "1 error {15}not implemented Foo\r\n");
    port->dispose();
    port.reset();
    boost::weak_ptr<tickertalk_factory> watched = factory;
    factory.reset();
    BOOST_REQUIRE(step_until([&] { return watched.expired(); }));
    client.reset();
    BOOST_REQUIRE(step_until([&] { return loop_logger->count(45, "Connection lost.") == 1; }));
}

// The service stops the server before the registry goes: requests the loop delivers after that,
// already sent or sent later, reach no registry and get no reply, and every connection closes,
// one accepted afterwards at once.
BOOST_FIXTURE_TEST_CASE(a_stopped_server_reaches_no_registry_and_closes_its_connections, server_fixture) {
    std::unique_ptr<test_client> talking = connect_client();
    BOOST_CHECK_EQUAL(ask(*talking, "1 ListTickers\r\n"), "1 ok\r\n");
    // Sent, not yet read by the server: the stop comes before the loop delivers it.
    talking->send_text("2 AddTicker news\r\n3 ListTickers\r\n");
    factory->stop_serving();
    std::unique_ptr<test_client> late(new test_client(port->get_host().port));
    late->send_text("1 AddTicker late\r\n");
    BOOST_REQUIRE(step_until([&] { return talking->ended() && late->ended(); }));
    BOOST_CHECK_EQUAL(talking->pending(), "");
    BOOST_CHECK_EQUAL(late->pending(), "");
    BOOST_CHECK((registry.calls == std::vector<std::string>{"ListTickers()"}));
}

// A stopped server's connection that cannot close yet, since its peer reads none of the replies
// it owes, still takes in requests: they too reach no registry.
BOOST_FIXTURE_TEST_CASE(a_stopped_server_drops_requests_behind_replies_not_yet_written, server_fixture) {
    for (int i = 0; i < 1000; ++i) registry.AddTicker("ticker" + std::string(100, 'n') + std::to_string(i));
    registry.calls.clear();
    SOCKET silent = loopback::connect_client(static_cast<unsigned short>(port->get_host().port));
    // About ten megabytes of replies, more than the sockets' buffers take.
    std::string requests;
    for (int i = 0; i < 100; ++i) requests += std::to_string(i) + " ListTickers\r\n";
    BOOST_REQUIRE_EQUAL(send(silent, requests.data(), requests.size(), 0), static_cast<int>(requests.size()));
    BOOST_REQUIRE(step_until([&] { return registry.calls.size() == 100; }));
    const std::string late = "100 AddTicker news\r\n";
    BOOST_REQUIRE_EQUAL(send(silent, late.data(), late.size(), 0), static_cast<int>(late.size()));
    factory->stop_serving();
    step_for(200);
    BOOST_CHECK_EQUAL(registry.calls.size(), 100u);
    BOOST_CHECK_EQUAL(registry.tickers.count("news"), 0u);
    closesocket(silent);
    BOOST_REQUIRE(step_until([&] { return loop_logger->count(45, "Connection lost.") == 1; }));
}

// A client that asked for notifications and never reads: what the server cannot send piles up
// only to the connection's write limit, then that connection is dropped.
BOOST_FIXTURE_TEST_CASE(a_client_that_stops_reading_cannot_exhaust_memory, server_fixture) {
    // No tracing: it would quote each megabyte written into the records, and every look below
    // would scan them all again (minutes under ThreadSanitizer).
    loop_logger->set_accepted_level(soul::level::lifecycle);
    SOCKET stalled = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    BOOST_REQUIRE(stalled != INVALID_SOCKET);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<unsigned short>(port->get_host().port));
    BOOST_REQUIRE_EQUAL(connect(stalled, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    const std::string request = "1 protocol\r\n";
    BOOST_REQUIRE_EQUAL(send(stalled, request.data(), request.size(), 0), static_cast<int>(request.size()));
    BOOST_REQUIRE(step_until([&] { return loop_logger->count(70, "protocol tickertalk noevents") == 1; }));

    const std::vector<std::string> big = {"run", std::string(1024 * 1024, 'x'), "news"};
    bool dropped = false;
    for (int i = 0; i < 200 && !dropped; ++i) {
        factory->broadcast_event(big);
        step();
        dropped = loop_logger->count(20, "Write buffer limit of") == 1;
    }
    BOOST_CHECK(dropped);
    BOOST_REQUIRE(step_until([&] { return loop_logger->count(45, "Connection lost.") == 1; }));
    closesocket(stalled);
}
