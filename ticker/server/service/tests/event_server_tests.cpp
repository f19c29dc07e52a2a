#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>
#include <boost/test/unit_test.hpp>

#include <dirent.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_stream.hpp"
#include "support/tcp_send_buffer.hpp"
#include "event_server_test_fixture.hpp"
#include "service/event_server_core.hpp"
#include "service/log_listener.hpp"
#include "soul/log/peer_text.hpp"

namespace {

bool starts_with(std::string const& text, std::string const& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(std::string const& text, std::string const& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct greeting_case {
    std::string greeting;
    bool ttl;
};

std::ostream& operator<<(std::ostream& out, greeting_case const& c) {
    out << '"';
    for (char ch : c.greeting) {
        if (ch == '\r')
            out << "\\r";
        else if (ch == '\n')
            out << "\\n";
        else if (ch == '\0')
            out << "\\0";
        else
            out << ch;
    }
    return out << "\" -> " << (c.ttl ? "TTL" : "plain");
}

// Tokens split at white space, each punctuation character a token of its own, case kept.
const std::vector<greeting_case> token_cases{
    {"", false},      {"TICKER", false}, {"TICKER TTL", true}, {"TTL", true},     {"\tTTL\r", true}, {"TTL,", true},
    {"x(TTL)", true}, {"TTL.TTX", true}, {"ttl", false},       {"Ttl", false},    {"TTLX", false},   {"XTTL", false},
    {"TT L", false},  {"TTL_", true},    {"TTL1", false},      {"a-TTL-b", true},
};

// What the one receive of at most 64 bytes makes of a greeting sent in one write: its last byte
// is dropped and it is cut at the first zero byte.
const std::vector<greeting_case> wire_cases{
    {"TICKER\r\n", false},
    {"TICKER TTL\r\n", true},
    {"TTL\n", true},
    {"TTL", false},
    {"TTL,\n", true},
    {"ttl\n", false},
    {std::string("\0TTL\n", 5), false},
    {std::string("TTL\0xy", 6), true},
    {std::string(60, 'a') + " TTL", false},
    {std::string(59, 'a') + " TTL\n", true},
    {std::string(70, 'a') + " TTL\n", false},
};

}  // namespace

BOOST_AUTO_TEST_SUITE(event_server)

BOOST_DATA_TEST_CASE(greeting_tokens_decide_the_ttl_form, boost::unit_test::data::make(token_cases), sample) {
    BOOST_TEST(log_listener::wants_ttl(sample.greeting) == sample.ttl);
}

BOOST_AUTO_TEST_CASE(greeting_text_drops_the_last_byte_and_stops_at_a_zero_byte) {
    BOOST_TEST(log_listener::request_text("", 0) == "");
    BOOST_TEST(log_listener::request_text("x", 1) == "");
    BOOST_TEST(log_listener::request_text("TICKER TTL\r\n", 12) == "TICKER TTL\r");
    BOOST_TEST(log_listener::request_text("TT\0L\n", 5) == "TT");
}

BOOST_FIXTURE_TEST_CASE(each_listener_gets_the_form_its_greeting_asks_for, event_server_fixture) {
    raw_listener plain(port());
    greet(plain, "TICKER\r\n");
    raw_listener ttl(port());
    greet(ttl, "TICKER TTL\r\n");

    server->send_log_event("hello", "hello?TTL=2");
    await_text(plain, "hello\n");
    await_text(ttl, "hello?TTL=2\n");

    const std::vector<std::string> greeted = greetings();
    BOOST_TEST(ends_with(greeted[0], ", making it a total of 1 listeners.  TTL DISABLED"));
    BOOST_TEST(ends_with(greeted[1], ", making it a total of 2 listeners.  TTL ENABLED"));
    const std::vector<std::string> sent = logger->texts(70);
    BOOST_TEST(sent == std::vector<std::string>{"  Sending delayed log 'hello?TTL=2' to 2 listeners."});
}

BOOST_DATA_TEST_CASE_F(event_server_fixture, a_greeting_on_the_wire_selects_the_form,
                       boost::unit_test::data::make(wire_cases), sample) {
    raw_listener listener(port());
    listener.say(sample.greeting);
    await_greetings(1);
    server->send_log_event("plain", "with ttl");
    await_text(listener, sample.ttl ? "with ttl\n" : "plain\n");
}

BOOST_FIXTURE_TEST_CASE(events_reach_only_the_listeners_connected_at_that_moment, event_server_fixture) {
    server->send_log_event("before", "before?TTL=0");
    BOOST_TEST(logger->contains("  Sending delayed log 'before?TTL=0' to 0 listeners."));

    raw_listener first(port());
    first.say("TICKER\r\n");
    await_greetings(1);
    server->send_log_event("one", "one?TTL=0");
    raw_listener second(port());
    second.say("TICKER\r\n");
    await_greetings(2);
    server->send_log_event("two", "two?TTL=0");
    server->send_log_event("three", "three?TTL=0");

    await_text(first, "one\ntwo\nthree\n");
    await_text(second, "two\nthree\n");
}

BOOST_FIXTURE_TEST_CASE(a_silent_listener_does_not_hold_up_the_others_and_gets_the_plain_form, event_server_fixture) {
    // The loop counts its timed tasks on the wall clock, which may be set forward meanwhile: "not
    // before" is counted on that clock, "soon after" on the steady one.
    const auto connected = std::chrono::steady_clock::now();
    const auto connected_on_the_wall = std::chrono::system_clock::now();
    raw_listener silent(port());
    raw_listener talker(port());
    talker.say("TICKER TTL\r\n");
    await_greetings(1);
    server->send_log_event("first", "first?TTL=0");
    await_text(talker, "first?TTL=0\n");

    // After the time limit the silent one is taken with the plain form (not before, and soon
    // after), and what was sent since it connected reaches it.
    await_greetings(2);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connected).count();
    const auto waited_on_the_wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - connected_on_the_wall)
            .count();
    BOOST_TEST(waited_on_the_wall >= static_cast<long>(event_server_core::greeting_time_limit_milliseconds));
    BOOST_TEST(waited < static_cast<long>(event_server_core::greeting_time_limit_milliseconds) + 5000);
    const std::vector<std::string> greeted = greetings();
    BOOST_TEST(ends_with(greeted[0], "TTL ENABLED"));
    BOOST_TEST(ends_with(greeted[1], "TTL DISABLED"));
    server->send_log_event("second", "second?TTL=0");
    await_text(silent, "first\nsecond\n");
    await_text(talker, "first?TTL=0\nsecond?TTL=0\n");

    // A greeting sent late is not read.
    silent.say("TTL\n");
    server->send_log_event("third", "third?TTL=0");
    await_text(silent, "first\nsecond\nthird\n");
}

BOOST_FIXTURE_TEST_CASE(a_listener_that_closed_is_dropped_at_a_failing_send, event_server_fixture) {
    raw_listener leaving(port());
    leaving.say("TICKER\r\n");
    await_greetings(1);
    raw_listener staying(port());
    staying.say("TICKER TTL\r\n");
    await_greetings(2);
    leaving.close();

    // The first lines may still be taken by the system; a later write fails.
    std::string expected;
    for (int i = 0; i < 200 && !logger->contains("closed it's connection."); ++i) {
        const std::string text = "event " + std::to_string(i);
        server->send_log_event(text, text + "?TTL=1");
        expected += text + "?TTL=1\n";
        await_text(staying, expected);
    }
    const std::vector<std::string> closed = logger->texts(80);
    BOOST_TEST(ends_with(closed.back(), " closed it's connection."));
    BOOST_TEST(starts_with(closed.back(), "Listener on FD #"));

    server->send_log_event("after", "after?TTL=1");
    await_text(staying, expected + "after?TTL=1\n");
    BOOST_TEST(last_text(70) == "  Sending delayed log 'after?TTL=1' to 1 listeners.");
}

BOOST_FIXTURE_TEST_CASE(a_listener_that_does_not_read_is_dropped_and_the_loop_goes_on, event_server_fixture) {
    raw_listener sluggard(port());
    sluggard.say("TICKER\r\n");
    await_greetings(1);
    raw_listener reader(port());
    reader.say("TICKER\r\n");
    await_greetings(2);

    const std::string bulk(256 * 1024, 'x');
    std::size_t expected = 0;
    bool dropped = false;
    for (int i = 0; i < 400 && !dropped; ++i) {
        server->send_log_event(bulk, bulk);
        expected += bulk.size() + 1;
        BOOST_REQUIRE(step_until(
            loop,
            [&] {
                reader.take_input();
                return reader.line_ends_received >= static_cast<std::size_t>(i) + 1;
            },
            line_patience_seconds));
        // Among the failures only: a look at every record would go through each event sent so far.
        dropped = logger->count(20, "does not take its log events") != 0;
    }
    BOOST_TEST(dropped);
    BOOST_TEST(reader.received.size() == expected);

    // The dropped listener's connection is closed; the reader still gets every line.
    BOOST_TEST(step_until(loop, [&] {
        const bool closed = sluggard.take_input();
        sluggard.received.clear();
        return closed;
    }));
    server->send_log_event("last", "last");
    await_text(reader, reader.received.substr(0, expected) + "last\n");
    BOOST_TEST(last_text(70) == "  Sending delayed log 'last' to 1 listeners.");
}

BOOST_FIXTURE_TEST_CASE(an_event_longer_than_the_bound_reaches_listeners_that_read, event_server_fixture) {
    raw_listener plain(port());
    greet(plain, "TICKER\r\n");
    raw_listener ttl(port());
    greet(ttl, "TICKER TTL\r\n");
    raw_listener sluggard(port());
    greet(sluggard, "TICKER\r\n");

    // Nothing waits for any of them: each takes the long line.
    const std::string huge(2 * log_listener::max_pending_bytes, 'h');
    server->send_log_event(huge, huge + "?TTL=1");
    BOOST_TEST(!logger->contains("does not take its log events"));
    await_text(plain, huge + "\n");
    await_text(ttl, huge + "?TTL=1\n");

    // The readers take the next events too, whether or not the long line's writes have been
    // reported complete yet.
    server->send_log_event("next", "next?TTL=0");
    server->send_log_event("then", "then?TTL=0");
    await_text(plain, huge + "\nnext\nthen\n");
    await_text(ttl, huge + "?TTL=1\nnext?TTL=0\nthen?TTL=0\n");
    BOOST_TEST(logger->texts(20).empty(), logger->dump());

    // The bound still tells the one that stops reading: lines pile up behind its long line
    // until it is dropped; the readers get every line.
    const std::string bulk(256 * 1024, 'b');
    std::string expected_plain = plain.received;
    std::string expected_ttl = ttl.received;
    for (int i = 0; i < 40 && logger->count(20, "does not take its log events") == 0; ++i) {
        server->send_log_event(bulk, bulk);
        expected_plain += bulk + "\n";
        expected_ttl += bulk + "\n";
        await_text(plain, expected_plain);
        await_text(ttl, expected_ttl);
    }
    // "Listener connected on FD# N, ..." of the third listener names the one dropped.
    const std::string third = greetings()[2];
    const std::string number = third.substr(26, third.find(',') - 26);
    const std::vector<std::string> dropped = logger->texts(20);
    BOOST_REQUIRE_EQUAL(dropped.size(), 2u);
    BOOST_TEST(starts_with(dropped[0], "Listener on FD #" + number + " does not take its log events ("));
    BOOST_TEST(dropped[1] == "\tDisconnecting listener.");
    // The record shows the start of the long text and its length.
    BOOST_TEST(last_text(70) == "  Sending delayed log '" + std::string(soul::peer_text::shown_bytes, 'b') +
                                    "\"...262144 bytes\"' to 3 listeners.");
    server->send_log_event("last", "last?TTL=0");
    BOOST_TEST(last_text(70) == "  Sending delayed log 'last?TTL=0' to 2 listeners.");
}

namespace {

// The descriptors this process has open.
int open_descriptors() {
    int count = 0;
    DIR* listing = ::opendir("/proc/self/fd");
    BOOST_REQUIRE(listing != nullptr);
    while (dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(listing);
    return count;
}

// How a listener goes away: with a reset. A listener that ends its stream, before or after its
// greeting, may still read: it is not taken to have gone (below).
enum class departure { reset_after_greeting, reset_without_greeting };

std::ostream& operator<<(std::ostream& out, departure d) {
    static const char* const names[] = {"reset after greeting", "reset without greeting"};
    return out << names[static_cast<int>(d)];
}

const std::vector<departure> departures{departure::reset_after_greeting, departure::reset_without_greeting};

// When a listener ends its sending side: with its greeting, in the greeting's segment; once the
// server has taken the greeting; or before sending a byte (`nc -N HOST 6300 </dev/null`), which
// is an empty greeting.
enum class half_close { with_greeting, after_greeting, without_greeting };

std::ostream& operator<<(std::ostream& out, half_close c) {
    static const char* const names[] = {"with its greeting", "after its greeting", "without greeting"};
    return out << names[static_cast<int>(c)];
}

const std::vector<half_close> half_closes{half_close::with_greeting, half_close::after_greeting,
                                          half_close::without_greeting};

}  // namespace

BOOST_DATA_TEST_CASE_F(event_server_fixture, a_listener_that_goes_is_let_go_at_once_with_no_event_sent,
                       boost::unit_test::data::make(departures), how) {
    raw_listener staying(port());
    greet(staying, "TICKER TTL\r\n");
    raw_listener leaving(port());
    const bool greets = how == departure::reset_after_greeting;
    if (greets) {
        greet(leaving, "TICKER\r\n");
    } else {
        // Accepted before it goes: an event counts it. A listener yet to greet is written nothing.
        std::string probes;
        BOOST_REQUIRE(step_until(loop, [&] {
            server->send_log_event("probe", "probe?TTL=0");
            probes += "probe?TTL=0\n";
            return logger->texts(70).back() == "  Sending delayed log 'probe?TTL=0' to 2 listeners.";
        }));
        await_text(staying, probes);
        staying.received.clear();
    }
    if (how == departure::reset_after_greeting || how == departure::reset_without_greeting)
        leaving.reset();
    else
        leaving.close();

    // No event flows: the server sees the close by itself.
    BOOST_TEST(step_until(
                   loop, [&] { return logger->contains("closed it's connection."); }, 10),
               logger->dump());
    BOOST_TEST(logger->texts(20).empty(), logger->dump());
    server->send_log_event("after", "after?TTL=0");
    BOOST_TEST(logger->texts(70).back() == "  Sending delayed log 'after?TTL=0' to 1 listeners.");
    await_text(staying, "after?TTL=0\n");
}

// A listener that ends its sending side with or after its greeting, as `echo TICKER | nc -N`
// does, or before any greeting, still reads: it keeps its place and gets the events that follow
// (the plain form: an empty greeting asks for nothing more), and no read waits on it any more, so
// the loop has nothing to do for it. Once it goes for good, a send to it fails: it is let go, and
// its descriptor with it.
BOOST_DATA_TEST_CASE_F(event_server_fixture,
                       a_listener_that_ends_its_stream_after_its_greeting_gets_events_until_it_goes,
                       boost::unit_test::data::make(half_closes), c) {
    raw_listener staying(port());
    greet(staying, "TICKER TTL\r\n");
    const int before = open_descriptors();
    raw_listener half(port());
    if (c == half_close::with_greeting) {
        half.say_and_close_sending("TICKER\r\n");
    } else if (c == half_close::after_greeting) {
        greet(half, "TICKER\r\n");
        half.close_sending();
    } else {
        half.close_sending();
    }
    BOOST_REQUIRE(step_until(
        loop, [&] { return logger->contains("ended its stream") || logger->contains("closed it's connection."); }, 10));
    BOOST_TEST(greetings().size() == 2u);
    int busy_steps = 0;
    for (int i = 0; i < 10; ++i)
        if (loop.process(20)) ++busy_steps;
    BOOST_TEST(busy_steps <= 2);

    server->send_log_event("one", "one?TTL=0");
    await_text(half, "one\n");
    await_text(staying, "one?TTL=0\n");
    BOOST_TEST(!logger->contains("closed it's connection."));
    BOOST_TEST(logger->texts(20).empty(), logger->dump());

    // Gone: the first lines may still be taken by the system; a later send fails.
    half.close();
    std::string expected = staying.received;
    for (int i = 0; i < 20 && !logger->contains("closed it's connection."); ++i) {
        const std::string text = "event " + std::to_string(i);
        server->send_log_event(text, text + "?TTL=0");
        expected += text + "?TTL=0\n";
        await_text(staying, expected);
    }
    BOOST_TEST(logger->count(80, "closed it's connection.") == 1);
    BOOST_TEST(logger->texts(20).empty(), logger->dump());
    BOOST_TEST(step_until(
                   loop, [&] { return open_descriptors() == before; }, 10),
               "descriptors: " << open_descriptors() << ", before the listener: " << before);
    server->send_log_event("after", "after?TTL=0");
    BOOST_TEST(last_text(70) == "  Sending delayed log 'after?TTL=0' to 1 listeners.");
}

BOOST_FIXTURE_TEST_CASE(connect_and_close_cycles_give_every_descriptor_back, event_server_fixture) {
    // One cycle first, so that whatever the loop opens once for its sockets is open already. Its
    // end of stream is an empty greeting: the events that follow let it go.
    { raw_listener first(port()); }
    BOOST_REQUIRE(step_until(
        loop,
        [&] {
            server->send_log_event("first", "first?TTL=0");
            return logger->count(80, "closed it's connection.") == 1;
        },
        10));
    const int before = open_descriptors();

    // Faster than the loop takes them: some may find the listeners at their bound and be refused.
    for (int i = 0; i < 300; ++i) {
        raw_listener passing(port());
        if (i % 2 == 0) passing.say("TICKER\r\n");
    }
    // Those that greeted ended their stream after their greeting: they keep their places until
    // a send to them fails. An event now and then lets them go.
    auto last_event = std::chrono::steady_clock::now();
    const auto event_now_and_then = [&] {
        if (std::chrono::steady_clock::now() - last_event < std::chrono::milliseconds(50)) return;
        server->send_log_event("tick", "tick?TTL=0");
        last_event = std::chrono::steady_clock::now();
    };
    // Connections are accepted in the order they came: once this one is greeted (the only one
    // to ask for the time-to-live form), every one before it has been taken. One that finds the
    // bound reached is closed: it tries again.
    std::unique_ptr<raw_listener> reader;
    const auto reader_greeted = [&] {
        for (std::string const& greeting : greetings())
            if (ends_with(greeting, "TTL ENABLED")) return true;
        return false;
    };
    BOOST_REQUIRE(step_until(
        loop,
        [&] {
            event_now_and_then();
            if (reader && reader->take_input()) reader.reset();
            if (!reader) {
                reader.reset(new raw_listener(port()));
                reader->say("TICKER TTL\r\n");
            }
            return reader_greeted();
        },
        20));

    // Every one that went is let go: the descriptors are those before, and the reader's two ends.
    const bool given_back = step_until(
        loop,
        [&] {
            event_now_and_then();
            return open_descriptors() == before + 2;
        },
        20);
    BOOST_TEST(given_back, "descriptors: " << open_descriptors() << ", before the cycles: " << before << " + 2");
    loop_stepping::step_for(loop, 100);
    reader->take_input();
    reader->received.clear();
    reader->line_ends_received = 0;
    server->send_log_event("still", "still?TTL=0");
    await_text(*reader, "still?TTL=0\n");
    BOOST_TEST(logger->texts(70).back() == "  Sending delayed log 'still?TTL=0' to 1 listeners.");
}

BOOST_FIXTURE_TEST_CASE(what_a_listener_sends_after_its_greeting_is_dropped_up_to_a_bound, event_server_fixture) {
    raw_listener chatty(port());
    greet(chatty, "TICKER\r\n");
    raw_listener quiet(port());
    greet(quiet, "TICKER\r\n");

    // A late "TTL" and some noise change nothing: the listener keeps its plain form.
    chatty.say("TTL\r\n" + std::string(1000, 'n'));
    loop_stepping::step_for(loop, 100);
    server->send_log_event("one", "one?TTL=1");
    await_text(chatty, "one\n");

    // Up to the bound in all is dropped; one byte more and the listener is let go.
    const std::size_t sent = 5 + 1000;
    chatty.say(std::string(log_listener::max_ignored_bytes - sent, 'n'));
    loop_stepping::step_for(loop, 100);
    BOOST_TEST(logger->texts(20).empty(), logger->dump());
    chatty.say("n");
    BOOST_REQUIRE(step_until(
        loop, [&] { return !logger->texts(20).empty(); }, 10));
    const std::vector<std::string> dropped = logger->texts(20);
    BOOST_REQUIRE_EQUAL(dropped.size(), 2u);
    BOOST_TEST(starts_with(dropped[0], "Listener on FD #"));
    BOOST_TEST(ends_with(dropped[0], " sent more than the 65536 bytes a listener may send after its greeting."));
    BOOST_TEST(dropped[1] == "\tDisconnecting listener.");
    BOOST_TEST(step_until(loop, [&] {
        const bool closed = chatty.take_input();
        chatty.received.clear();
        return closed;
    }));

    server->send_log_event("two", "two?TTL=1");
    await_text(quiet, "one\ntwo\n");
    BOOST_TEST(logger->texts(70).back() == "  Sending delayed log 'two?TTL=1' to 1 listeners.");
}

BOOST_FIXTURE_TEST_CASE(listeners_past_the_bound_are_refused_and_logged_once_a_second_at_most, event_server_fixture) {
    // From as many addresses as it takes, none past its own bound.
    std::vector<std::unique_ptr<raw_listener>> held;
    for (std::size_t i = 0; i < event_server_core::max_listeners; ++i) {
        const std::string from = "127.0.0." + std::to_string(1 + i / event_server_core::max_listeners_per_address);
        held.emplace_back(new raw_listener(port(), from.c_str()));
        held.back()->say("TICKER\r\n");
    }
    await_greetings(event_server_core::max_listeners);

    // Closed by the server as they come, with one line for the lot, which names the first.
    std::vector<std::string> extras;
    const auto refused = [&] {
        raw_listener extra(port(), "127.0.0.99");
        extras.push_back("127.0.0.99:" + std::to_string(extra.local_port()));
        extra.say("TICKER\r\n");
        BOOST_TEST(step_until(
            loop, [&] { return extra.take_input(); }, 10));
        BOOST_TEST(extra.received.empty());
    };
    const std::string bound_text =
        std::to_string(event_server_core::max_listeners) + " listeners are connected already.";
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) refused();
    const bool within_the_second = std::chrono::steady_clock::now() - started < std::chrono::milliseconds(900);
    if (within_the_second)
        BOOST_TEST(logger->texts(20) ==
                   std::vector<std::string>{"Refused a listener from " + extras[0] + ": " + bound_text});

    // A second later, the next refusal counts those held back and names the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    refused();
    const std::vector<std::string> refusals = logger->texts(20);
    BOOST_REQUIRE(!refusals.empty());
    BOOST_TEST(refusals.front() == "Refused a listener from " + extras[0] + ": " + bound_text);
    if (within_the_second)
        BOOST_TEST(refusals.back() == "Refused 4 more listeners, the last from " + extras[4] + ": " + bound_text);
    // However slow the machine, every refusal is counted once.
    std::size_t counted = 1;
    for (std::size_t i = 1; i < refusals.size(); ++i) {
        const bool count_line = starts_with(refusals[i], "Refused ") && refusals[i].size() > 8 &&
                                std::isdigit(static_cast<unsigned char>(refusals[i][8])) &&
                                refusals[i].find(" more listeners, the last from 127.0.0.99:") != std::string::npos &&
                                ends_with(refusals[i], ": " + bound_text);
        BOOST_TEST(count_line, refusals[i]);
        if (count_line) counted += std::stoul(refusals[i].substr(8));
    }
    BOOST_TEST(counted == 5u);
    BOOST_TEST(greetings().size() == event_server_core::max_listeners);

    // One leaves: the events that follow let it go (the system may take the first line for it),
    // and a new one takes its place and gets the events.
    held.front()->close();
    BOOST_REQUIRE(step_until(
        loop,
        [&] {
            server->send_log_event("leaving", "leaving?TTL=0");
            return logger->contains("closed it's connection.");
        },
        10));
    raw_listener newcomer(port());
    greet(newcomer, "TICKER TTL\r\n");
    server->send_log_event("all", "all?TTL=0");
    await_text(newcomer, "all?TTL=0\n");
    BOOST_TEST(logger->texts(70).back() == "  Sending delayed log 'all?TTL=0' to " +
                                               std::to_string(event_server_core::max_listeners) + " listeners.");
}

BOOST_FIXTURE_TEST_CASE(one_address_cannot_take_every_place, event_server_fixture) {
    // A whole bound's worth from one address: most greet, some stay silent; none reads.
    std::vector<std::unique_ptr<raw_listener>> crowd;
    for (std::size_t i = 0; i < event_server_core::max_listeners; ++i) {
        crowd.emplace_back(new raw_listener(port(), "127.0.0.1"));
        if (i % 3 != 0) crowd.back()->say("TICKER\r\n");
    }
    // Past the address's own bound each is closed as it is accepted; the others stay.
    const std::size_t kept = event_server_core::max_listeners_per_address;
    std::set<std::string> refused;
    const auto count_refused = [&] {
        for (std::unique_ptr<raw_listener> const& member : crowd)
            if (member->take_input()) refused.insert("127.0.0.1:" + std::to_string(member->local_port()));
        return refused.size();
    };
    BOOST_REQUIRE(step_until(
        loop, [&] { return count_refused() == event_server_core::max_listeners - kept; }, 10));
    loop_stepping::step_for(loop, 200);
    BOOST_TEST(count_refused() == event_server_core::max_listeners - kept);

    // The line names a peer that was refused, and the bound of its address.
    const std::string line = first_text(20);
    const std::string start = "Refused a listener from ";
    const std::string reason = ": " + std::to_string(kept) + " listeners from 127.0.0.1 are connected already.";
    BOOST_REQUIRE(starts_with(line, start) && ends_with(line, reason));
    BOOST_TEST(refused.count(line.substr(start.size(), line.size() - start.size() - reason.size())) == 1u, line);

    // Another address still gets a place, and the events.
    raw_listener other(port(), "127.0.0.2");
    other.say("TICKER TTL\r\n");
    BOOST_REQUIRE(step_until(
        loop,
        [&] {
            for (std::string const& greeting : greetings())
                if (ends_with(greeting, "TTL ENABLED")) return true;
            return false;
        },
        10));
    server->send_log_event("news", "news?TTL=3");
    await_text(other, "news?TTL=3\n");
    BOOST_TEST(last_text(70) == "  Sending delayed log 'news?TTL=3' to " + std::to_string(kept + 1) + " listeners.");
}

namespace {

// A bound a newcomer meets: the places held, from how many addresses, and where the newcomer
// comes from; and another address whose listener ended its stream before all others, which the
// bound of the newcomer's address cannot let go.
struct crowded_bound {
    const char* name;
    std::size_t addresses;  // of 127.0.0.1 and on, each holding max_listeners_per_address
    const char* newcomer;
    const char* stranger;  // null: none
};

std::ostream& operator<<(std::ostream& out, crowded_bound const& c) {
    return out << c.name;
}

const std::vector<crowded_bound> crowded_bounds{
    {"its address's bound", 1, "127.0.0.1", "127.0.0.2"},
    {"the bound of all listeners", event_server_core::max_listeners / event_server_core::max_listeners_per_address,
     "127.0.0.99", nullptr},
};

// The text of a let-go line after the listener's number.
std::string let_go_text(std::string const& listener, std::string const& newcomer) {
    return " from " + listener + ", which ended its stream, makes room for a listener from " + newcomer + ".";
}

}  // namespace

// Listeners that greet and then close, while no event flows, are let go by nothing: their end of
// stream may be a half-close. At a bound, the first of them that has taken no events since makes
// room for the newcomer, with a warning that names both; one that ended its stream and has taken
// events since still reads (the oldest here) and keeps its place, as does one of another address
// at the bound of the newcomer's address.
BOOST_DATA_TEST_CASE_F(event_server_fixture, a_listener_that_ended_its_stream_makes_room_at_a_bound,
                       boost::unit_test::data::make(crowded_bounds), bound) {
    std::unique_ptr<raw_listener> stranger;
    std::string stranger_name;
    if (bound.stranger != nullptr) {
        stranger.reset(new raw_listener(port(), bound.stranger));
        stranger_name = std::string(bound.stranger) + ":" + std::to_string(stranger->local_port());
        stranger->say("TICKER\r\n");
    }
    const std::size_t held = bound.addresses * event_server_core::max_listeners_per_address;
    std::vector<std::unique_ptr<raw_listener>> crowd;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < held; ++i) {
        const std::string from = "127.0.0." + std::to_string(1 + i / event_server_core::max_listeners_per_address);
        crowd.emplace_back(new raw_listener(port(), from.c_str()));
        names.push_back(from + ":" + std::to_string(crowd.back()->local_port()));
        crowd.back()->say("TICKER\r\n");
    }
    await_greetings(held + (stranger ? 1 : 0));
    const std::string ended = "ended its stream; it still gets the log events.";
    // The oldest ends its sending side and reads on: two events show it.
    crowd.front()->close_sending();
    BOOST_REQUIRE(step_until(
        loop, [&] { return logger->count(80, ended) == 1; }, 10));
    std::string taken;
    for (std::string const text : {"shown 0", "shown 1"}) {
        server->send_log_event(text, text + "?TTL=0");
        taken += text + "\n";
        await_text(*crowd.front(), taken);
    }
    // All others go, once they have read their lines (a close with bytes unread is a reset): half
    // of them closing whole, half ending their sending side.
    for (std::size_t i = 1; i < held; ++i) await_text(*crowd[i], "shown 0\nshown 1\n");
    if (stranger) {
        await_text(*stranger, "shown 0\nshown 1\n");
        stranger->close();
    }
    for (std::size_t i = 1; i < held; ++i)
        if (i % 2 == 0)
            crowd[i]->close();
        else
            crowd[i]->close_sending();
    BOOST_REQUIRE(step_until(
        loop, [&] { return logger->count(80, ended) == int(held) + (stranger ? 1 : 0); }, 10));

    // The first that ended its stream and took nothing since (the second to connect, then the
    // third) makes room, one per newcomer.
    for (std::size_t n = 0; n < 2; ++n) {
        raw_listener newcomer(port(), bound.newcomer);
        const std::string newcomer_name = std::string(bound.newcomer) + ":" + std::to_string(newcomer.local_port());
        greet(newcomer, "TICKER TTL\r\n");
        BOOST_TEST(logger->count(30, let_go_text(names[n + 1], newcomer_name)) == 1, logger->dump());
        BOOST_TEST(logger->texts(20).empty(), logger->dump());
        const std::string text = "news " + std::to_string(n);
        server->send_log_event(text, text + "?TTL=0");
        await_text(newcomer, text + "?TTL=0\n");
        taken += text + "\n";
        await_text(*crowd.front(), taken);
    }
    const std::vector<std::string> let_go = logger->texts(30);
    BOOST_TEST(std::count_if(let_go.begin(), let_go.end(), [](std::string const& t) {
                   return starts_with(t, "Listener on FD #") &&
                          t.find(", which ended its stream, makes room for a listener from ") != std::string::npos;
               }) == 2);
    BOOST_TEST(logger->count(30, "\tDisconnecting listener.") == 2);
    BOOST_TEST(logger->count(30, " from " + names.front() + ",") == 0);
    if (stranger) BOOST_TEST(logger->count(30, " from " + stranger_name + ",") == 0);
}

namespace {

// This process's end of the TCP connection from the port: the server's socket of the listener
// there; -1 once the server has closed it.
int server_end_of(int listener_port) {
    int found = -1;
    DIR* listing = ::opendir("/proc/self/fd");
    BOOST_REQUIRE(listing != nullptr);
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const int descriptor = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == listener_port)
            found = descriptor;
    }
    ::closedir(listing);
    return found;
}

// A listener with a small receive buffer under a short stall time limit, beside one that reads
// everything under the usual limit; the events sent to both and what the slow one has read,
// counted from outside. The reader asks for the time-to-live form, which is kept short: the
// plain form, however long, is only written to the slow one.
struct stall_fixture : event_server_fixture {
    const int limit_milliseconds;
    std::unique_ptr<raw_listener> reader;
    std::unique_ptr<raw_listener> slow;
    std::size_t lines = 0;      // events sent since both greeted
    std::size_t sent = 0;       // bytes of them written for the slow one
    std::size_t slow_read = 0;  // bytes the slow one has read

    explicit stall_fixture(int limit = 1000) : limit_milliseconds(limit) {
        reader.reset(new raw_listener(port()));
        greet(*reader, "TICKER TTL\r\n");
        server->set_stall_time_limit(limit_milliseconds);
        slow.reset(new raw_listener(port(), nullptr, 4096));
        greet(*slow, "TICKER\r\n");
    }

    // Sends the event and steps the loop until the reader has it.
    void send(std::string const& text) {
        server->send_log_event(text, "event " + std::to_string(lines) + "?TTL=0");
        ++lines;
        sent += text.size() + 1;
        BOOST_REQUIRE(step_until(
            loop,
            [&] {
                reader->take_input();
                reader->received.clear();
                return reader->line_ends_received >= lines;
            },
            line_patience_seconds, 5));
    }

    // Bytes for the slow one that the system holds: in the server end's send queue and in
    // the slow one's receive queue. The rest of what was sent and not read waits in the server.
    std::size_t held_by_the_system() const {
        int queued = 0;
        BOOST_REQUIRE_EQUAL(::ioctl(server_end_of(slow->local_port()), SIOCOUTQ, &queued), 0);
        return static_cast<std::size_t>(queued) + slow->unread();
    }

    // Sends one event longer than the system can hold for the slow one (its send buffer can
    // grow up to the system's largest, its receive buffer is small): the write issued for it
    // takes what fits and from then on nothing, while the rest waits in the server.
    void fill() {
        send(std::string(largest_tcp_send_buffer() + 64 * 1024, 'z'));
        BOOST_REQUIRE_GT(sent - slow_read, held_by_the_system());
    }

    // The slow one reads until it has every event sent.
    void drain() {
        BOOST_REQUIRE(step_until(
            loop,
            [&] {
                slow->take_input();
                slow_read += slow->received.size();
                slow->received.clear();
                return slow->line_ends_received >= lines;
            },
            line_patience_seconds, 5));
    }
};

// The slow one's writes take long: the time limit leaves room for a busy machine.
struct napping_fixture : stall_fixture {
    napping_fixture() : stall_fixture(2000) {}
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_listener_that_takes_nothing_while_lines_wait_is_closed_after_the_time_limit, stall_fixture) {
    using std::chrono::steady_clock;
    const int slow_port = slow->local_port();
    // It takes a line; nothing waits for it for longer than the limit, which it is not closed for.
    send("first");
    loop_stepping::step_for(loop, limit_milliseconds + 200, 5);
    BOOST_REQUIRE(server_end_of(slow_port) != -1);
    // It takes another; the long one's write is issued well after that one.
    send("second");
    loop_stepping::step_for(loop, limit_milliseconds / 2, 5);
    const auto started = steady_clock::now();
    fill();

    // Short events go on meanwhile: what they add to the queue is no sign of reading.
    steady_clock::time_point closed;
    steady_clock::time_point last_event = started;
    const bool closed_in_time = step_until(
        loop,
        [&] {
            if (server_end_of(slow_port) == -1) {
                closed = steady_clock::now();
                return true;
            }
            if (steady_clock::now() - last_event >= std::chrono::milliseconds(100)) {
                send("tick");
                last_event = steady_clock::now();
            }
            return false;
        },
        10, 5);
    BOOST_REQUIRE(closed_in_time);
    // Not before the limit, counted from the long event, and soon after it.
    const long waited = std::chrono::duration_cast<std::chrono::milliseconds>(closed - started).count();
    BOOST_TEST(waited >= limit_milliseconds);
    BOOST_TEST(waited < limit_milliseconds + 3000);

    // "Listener connected on FD# N, ..." of the second listener names the one disconnected.
    const std::string second = greetings()[1];
    const std::string number = second.substr(26, second.find(',') - 26);
    const std::vector<std::string> dropped = logger->texts(20);
    BOOST_REQUIRE_EQUAL(dropped.size(), 2u);
    BOOST_TEST(starts_with(dropped[0], "Listener on FD #" + number + " has taken none of its log events for " +
                                           std::to_string(limit_milliseconds) + " ms ("));
    BOOST_TEST(ends_with(dropped[0], " bytes waiting)."));
    BOOST_TEST(dropped[1] == "\tDisconnecting listener.");

    // The slow one finds its stream ended once it reads what reached it; the reader goes on.
    BOOST_TEST(step_until(
        loop,
        [&] {
            const bool ended = slow->take_input();
            slow->received.clear();
            return ended;
        },
        10));
    send("after");
    BOOST_TEST(ends_with(last_text(70), "?TTL=0' to 1 listeners."));
}

BOOST_FIXTURE_TEST_CASE(a_listener_that_reads_now_and_then_stays_past_the_time_limit, napping_fixture) {
    using std::chrono::steady_clock;
    const auto started = steady_clock::now();
    // Each time lines wait for it, it takes them well within the limit; in all it takes longer.
    while (steady_clock::now() - started < std::chrono::milliseconds(limit_milliseconds + 200)) {
        fill();
        loop_stepping::step_for(loop, limit_milliseconds / 20, 5);
        drain();
    }
    BOOST_TEST(logger->texts(20).empty(), logger->dump());
    BOOST_TEST(server_end_of(slow->local_port()) != -1);
    send("still");
    drain();
    BOOST_TEST(ends_with(last_text(70), "?TTL=0' to 2 listeners."));
}

namespace {

struct line_case {
    std::string text;    // the event's text
    std::string line;    // what a listener reads
    std::string logged;  // how the record shows it
};

std::ostream& operator<<(std::ostream& out, line_case const& c) {
    return out << greeting_case{c.text, false};
}

// CR and LF inside an event are written as the two characters \r and \n. The record escapes
// every byte outside printable ASCII, and a backslash too.
const std::vector<line_case> line_cases{
    {"plain text", "plain text", "plain text"},
    {"gi\nFORGED?TTL=99", "gi\\nFORGED?TTL=99", "gi\\nFORGED?TTL=99"},
    {"a\r\nb", "a\\r\\nb", "a\\r\\nb"},
    {"\n", "\\n", "\\n"},
    {"ends\r", "ends\\r", "ends\\r"},
    {"back\\slash \\n", "back\\slash \\n", "back\\\\slash \\\\n"},
    {"tab\there\x01\x7f", "tab\there\x01\x7f", "tab\\there\\x01\\x7f"},
    {"", "", ""},
};

}  // namespace

// Every byte value: only CR and LF are written as two characters; the listener's line holds no
// other line end, and every other byte goes as it is.
BOOST_AUTO_TEST_CASE(every_byte_value_keeps_an_event_on_its_line) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const char c = static_cast<char>(byte);
            const std::string written = c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
            BOOST_TEST(event_server_core::single_line("x" + std::string(1, c) + "y") == "x" + written + "y");
        }
    }
}

BOOST_DATA_TEST_CASE_F(event_server_fixture, each_event_is_one_line, boost::unit_test::data::make(line_cases), sample) {
    raw_listener plain(port());
    greet(plain, "TICKER\r\n");
    raw_listener ttl(port());
    greet(ttl, "TICKER TTL\r\n");

    server->send_log_event(sample.text, sample.text + "?TTL=4");
    server->send_log_event("after", "after?TTL=0");
    await_text(plain, sample.line + "\nafter\n");
    await_text(ttl, sample.line + "?TTL=4\nafter?TTL=0\n");
    // The record of the event is one record too.
    BOOST_TEST(first_text(70) == "  Sending delayed log '" + sample.logged + "?TTL=4' to 2 listeners.");
}

BOOST_FIXTURE_TEST_CASE(a_server_that_cannot_listen_says_so_and_sends_nothing, event_server_fixture) {
    boost::shared_ptr<event_server_instance> second;
    {
        captured_stream error(std::cerr);
        second = boost::make_shared<event_server_instance>(loop.get_shared_ptr(), logger, std::to_string(port()));
        BOOST_TEST(starts_with(error.text(), "Could not start event server: bind failed: (0x00002740) "), error.text());
        BOOST_TEST(ends_with(error.text(), "\n"));
    }
    BOOST_TEST(second->listening_port() == 0);
    logger->clear();
    second->send_log_event("nobody", "nobody");
    BOOST_TEST(logger->records().empty());
}

BOOST_AUTO_TEST_SUITE_END()
