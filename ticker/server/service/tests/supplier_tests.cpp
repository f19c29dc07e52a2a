/*
 * Drives a supplier the way the service runs one. A scripted_stream feeds it elements, and a
 * renderer_side signals the named event and reads the record from the slot while the loop is
 * stepped. The fixture's notification recorder and two listeners show what was reported. A
 * supplier_fixture test starts with the stream already published, and the supplier is dropped
 * before the renderer's objects. The tests pin down when a handed-out element is reported, when a
 * dry ticker is reported, when section titles are written, and what happens when the stream is
 * gone or throws.
 */
#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>
#include <boost/test/unit_test.hpp>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "renderer_side.hpp"
#include "scripted_stream.hpp"
#include "service/supplier.hpp"
#include "service_fixture.hpp"

namespace {

typedef std::vector<std::string> lines;

// A supplier of the ticker "news" over a scripted stream, with the renderer's end of its channels.
struct supplier_fixture : service_fixture {
    // Shared so a test can reset it. After stream.reset() the supplier reports "Element stream
    // expired", so its hold on the stream does not keep it alive.
    boost::shared_ptr<scripted_stream> stream = boost::make_shared<scripted_stream>();
    boost::shared_ptr<supplier> feeder = make_supplier("news");
    renderer_side renderer{"news"};

    // Publishing in the constructor means every test's first request already reaches the scripted
    // stream.
    supplier_fixture() { feeder->publish(stream); }
    // Members go in reverse order, which would destroy the renderer's channel objects before the
    // supplier; resetting here makes the supplier go first.
    ~supplier_fixture() { feeder.reset(); }

    // Sends a marker event, so that everything the listeners should have got has arrived.
    void expect_log_events_then_marker(std::string const& plain, std::string const& with_ttl) {
        // Both listeners get events in the order they were sent, so once the marker line arrives,
        // anything else sent before it has arrived too. An expectation of "" therefore proves that
        // nothing else was written.
        server->send_log_event("marker", "marker?TTL");
        expect_log_events(plain + "marker\n", with_ttl + "marker?TTL\n");
    }
};

// One row for ttl_form: the message and time to live that go in, and the text expected back.
struct ttl_case {
    std::string message;
    int time_to_live;
    std::string form;
};

// Boost's data test cases print a failing sample with this, for example "hello" ttl 3.
std::ostream& operator<<(std::ostream& out, ttl_case const& c) {
    return out << '"' << c.message << "\" ttl " << c.time_to_live;
}

// The form subtracts one showing: a time to live of 5 gives ?TTL=4, while both 1 and 0 give
// ?TTL=0. Any negative value gives the bare message, and an empty message stays empty whatever the
// number.
const std::vector<ttl_case> ttl_cases{
    {"Apple up", 5, "Apple up?TTL=4"},
    {"hello", 3, "hello?TTL=2"},
    {"hello", 1, "hello?TTL=0"},
    {"hello", 0, "hello?TTL=0"},
    {"hello", -1, "hello"},
    {"hello", -7, "hello"},
    {"", 5, ""},
};

}  // namespace

BOOST_AUTO_TEST_SUITE(supplier_requests)

BOOST_DATA_TEST_CASE(the_ttl_form_counts_the_showing_that_has_begun, boost::unit_test::data::make(ttl_cases), sample) {
    BOOST_TEST(supplier::ttl_form(sample.message, sample.time_to_live) == sample.form);
}

BOOST_FIXTURE_TEST_CASE(a_request_to_an_empty_ticker_reports_nothing_and_writes_the_empty_record, supplier_fixture) {
    // Stale bytes are put in the slot first, so the checks below show that the empty record itself
    // writes the two leading zeros.
    std::memcpy(renderer.slot.view(), "old\0\0", 5);
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_TEST(renderer.slot.view()[0] == '\0');
    BOOST_TEST(renderer.slot.view()[1] == '\0');
    // A stream that was empty from the start is not noticed as dry.
    BOOST_TEST(stream->notices == 0);
    BOOST_TEST(notifications.lines().empty());
    expect_log_events_then_marker("", "");
}

// Reports lag one request: the element handed out at one request is reported at the next. The
// plain listener gets the bare log message and the TTL listener gets its TTL form, for example
// "hello" with a time to live of 3 becomes hello?TTL=2.
BOOST_FIXTURE_TEST_CASE(an_element_is_reported_when_the_renderer_asks_for_the_next_one, supplier_fixture) {
    stream->add("hello", 3, "first");
    stream->add("Apple up", 5, "second");

    BOOST_TEST(renderer.request(loop) == "design part/text=first value");
    BOOST_TEST(notifications.lines().empty());
    BOOST_TEST(logger->contains("...element: "));

    BOOST_TEST(renderer.request(loop) == "design part/text=second value");
    BOOST_TEST(notifications.lines() == (lines{"* run hello?TTL=2 news"}));
    expect_log_events("hello\n", "hello?TTL=2\n");

    BOOST_TEST(renderer.request(loop) == "no element");
    // The run line for "Apple up?TTL=4" carries {14}, that text's length in characters;
    // "hello?TTL=2" has none.
    BOOST_TEST(notifications.lines() == (lines{"* run hello?TTL=2 news", "* run {14}Apple up?TTL=4 news"}));
    expect_log_events("hello\nApple up\n", "hello?TTL=2\nApple up?TTL=4\n");
}

// The element is handed out but, with an empty log message, it raises no run notice and no log
// event. Its section's titles are not written either.
BOOST_FIXTURE_TEST_CASE(an_element_without_log_message_is_reported_with_nothing, supplier_fixture) {
    stream->has_section = true;
    stream->titles = {"Sport"};
    stream->add("", 4);
    renderer.request(loop);
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_TEST(notifications.lines().empty());
    BOOST_TEST(renderer.titles().empty());
    expect_log_events_then_marker("", "");
}

// With a time to live of -1, both listeners get the bare "only". The first empty pull calls
// NotifyEmpty at once. SCROLLER_EMPTY is reported only at the seventh request after the element,
// to the registry and to both listeners.
BOOST_FIXTURE_TEST_CASE(a_ticker_that_runs_dry_is_noticed_at_once_and_reported_at_the_seventh_request,
                        supplier_fixture) {
    stream->add("only");
    renderer.request(loop);
    lines expected{"* run only news"};
    for (int request = 1; request <= 6; ++request) {
        BOOST_TEST(renderer.request(loop) == "no element");
        BOOST_TEST(stream->notices == 1);
        BOOST_TEST(notifications.lines() == expected, "after empty request " << request);
    }
    renderer.request(loop);
    expected.push_back("* run SCROLLER_EMPTY news");
    BOOST_TEST(notifications.lines() == expected);
    expect_log_events("only\nSCROLLER_EMPTY\n", "only\nSCROLLER_EMPTY\n");

    // Dry it stays quiet until an element is handed out again.
    for (int request = 0; request < 8; ++request) renderer.request(loop);
    BOOST_TEST(notifications.lines() == expected);
    BOOST_TEST(stream->notices == 1);

    // Refilled and dry again: noticed at once and reported at the seventh request, as the first time.
    stream->add("again");
    renderer.request(loop);
    expected.push_back("* run again news");
    for (int request = 1; request <= 6; ++request) {
        BOOST_TEST(renderer.request(loop) == "no element");
        BOOST_TEST(stream->notices == 2);
        BOOST_TEST(notifications.lines() == expected, "after empty request " << request << " of the second spell");
    }
    renderer.request(loop);
    expected.push_back("* run SCROLLER_EMPTY news");
    BOOST_TEST(notifications.lines() == expected);
}

// An element handed out mid-countdown is reported but leaves the count where it was.
// SCROLLER_EMPTY follows after four more empty requests, and the stream is noticed once in all.
BOOST_FIXTURE_TEST_CASE(an_element_between_empty_pulls_does_not_restart_the_countdown, supplier_fixture) {
    stream->add("first");
    renderer.request(loop);
    renderer.request(loop);  // reports first; empty pull: notice, countdown 4
    renderer.request(loop);  // countdown 3
    stream->add("second");
    renderer.request(loop);  // second handed out at countdown 3
    lines expected{"* run first news"};
    BOOST_TEST(notifications.lines() == expected);

    renderer.request(loop);  // reports second; empty pull: countdown 2
    expected.push_back("* run second news");
    renderer.request(loop);  // 1
    renderer.request(loop);  // 0
    renderer.request(loop);  // the fourth empty pull sets the marker
    BOOST_TEST(notifications.lines() == expected);
    renderer.request(loop);
    expected.push_back("* run SCROLLER_EMPTY news");
    BOOST_TEST(notifications.lines() == expected);
    BOOST_TEST(stream->notices == 1);
}

// Titles are collected when the current group has a section and written at the next request.
// "Weather", collected at the second request, is still written at the third even though
// has_section is false by then.
BOOST_FIXTURE_TEST_CASE(section_titles_collected_at_one_request_are_written_at_the_next_report, supplier_fixture) {
    stream->has_section = true;
    stream->titles = {"News", "Sport"};
    stream->add("one");
    stream->add("two");
    renderer.request(loop);
    BOOST_TEST(renderer.titles().empty());

    stream->titles = {"Weather"};
    renderer.request(loop);
    BOOST_TEST(renderer.titles() == (lines{"News", "Sport"}));
    BOOST_TEST(logger->contains("...delivering: News Sport "));

    stream->has_section = false;
    renderer.request(loop);
    BOOST_TEST(renderer.titles() == (lines{"Weather"}));
}

// Refreshing with no titles writes and logs nothing. Titles that are refreshed are written at once
// and kept for the next report.
BOOST_FIXTURE_TEST_CASE(refreshed_titles_are_written_at_once_and_again_at_the_next_report, supplier_fixture) {
    stream->titles = {};
    feeder->refresh_current_section_titles();
    BOOST_TEST(!logger->contains("Refresh titles"));

    stream->titles = {"Markets"};
    feeder->refresh_current_section_titles();
    BOOST_TEST(renderer.titles() == (lines{"Markets"}));
    BOOST_TEST(logger->contains("  Refresh titles: Markets "));

    // Kept: the next report writes them again.
    stream->add("one");
    renderer.request(loop);
    // The renderer's bytes, not under the mutex: the area cleared as if by another writer.
    named_mapping area(section_area_name("news"), channel_size);
    // Clearing the area's first two bytes directly lets the next report show that it writes the
    // kept titles again.
    std::memcpy(area.view(), "\0\0", 2);
    renderer.request(loop);
    BOOST_TEST(renderer.titles() == (lines{"Markets"}));
}

BOOST_FIXTURE_TEST_CASE(titles_that_meet_a_busy_section_mutex_are_kept_for_the_next_request, supplier_fixture) {
    stream->has_section = true;
    stream->titles = {"Busy"};
    stream->add("one");
    renderer.request(loop);
    stream->has_section = false;

    // Another thread holds the mutex, as a renderer copying the titles would.
    std::atomic<bool> holding(false), release(false);
    // The holder locks the named mutex before setting holding. The main thread waits for that
    // flag, so the request certainly meets a busy mutex. The holder is released and joined before
    // the titles are read.
    std::thread holder([&] {
        named_mutex mutex(section_mutex_name("news"));
        mutex.lock();
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mutex.unlock();
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    renderer.request(loop);
    release = true;
    holder.join();
    BOOST_TEST(renderer.titles().empty());
    BOOST_TEST(logger->contains("the section mutex is busy"));

    // Nothing to report at this request, but the titles are written.
    renderer.request(loop);
    BOOST_TEST(renderer.titles() == (lines{"Busy"}));
}

BOOST_FIXTURE_TEST_CASE(flush_empties_the_slot_and_leaves_the_event_alone, supplier_fixture) {
    stream->add("one");
    BOOST_TEST(renderer.request(loop) == "design part/text=k value");
    // Flushing writes the empty record without signalling the event, so no renderer request is
    // faked.
    feeder->flush();
    BOOST_TEST(renderer.record() == "no element");
    BOOST_TEST(!renderer.event_signalled());
}

BOOST_FIXTURE_TEST_CASE(a_ticker_that_is_gone_gets_the_empty_record, supplier_fixture) {
    stream->add("one");
    renderer.request(loop);
    stream.reset();
    logger->clear();
    BOOST_TEST(renderer.request(loop) == "no element");
    // A single request to a gone stream logs the expiry twice.
    BOOST_TEST(logger->texts(20) == (lines{"Element stream expired", "Element stream expired"}));
    // The element handed out before is still reported.
    expect_log_events("one\n", "one\n");

    logger->clear();
    feeder->refresh_current_section_titles();
    // Refreshing titles on a gone stream logs its own expiry line, which ends in a period.
    BOOST_TEST(logger->texts(20) == (lines{"Element stream expired."}));
}

// A supplier that was never published answers just as one whose stream has expired.
BOOST_FIXTURE_TEST_CASE(a_request_before_publish_is_served_as_for_a_gone_ticker, service_fixture) {
    boost::shared_ptr<supplier> unpublished = make_supplier("early");
    renderer_side renderer("early");
    logger->clear();
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_TEST(logger->texts(20) == (lines{"Element stream expired", "Element stream expired"}));
}

BOOST_FIXTURE_TEST_CASE(a_failing_request_writes_the_empty_record_and_lets_the_other_tickers_run, supplier_fixture) {
    stream->add("one");
    renderer.request(loop);
    stream->failure = "carousel broken";

    boost::shared_ptr<scripted_stream> other_stream = boost::make_shared<scripted_stream>();
    other_stream->add("other", -1, "o");
    boost::shared_ptr<supplier> other = make_supplier("other");
    other->publish(other_stream);
    renderer_side other_renderer("other");

    // Both ask at once; the failing ticker is answered and does not keep the loop to itself.
    BOOST_REQUIRE(SetEvent(renderer.event.handle()));
    // The other ticker's request is answered while the failing ticker's event is still set, so the
    // failure does not stall the loop.
    BOOST_TEST(other_renderer.request(loop) == "design part/text=o value");
    BOOST_REQUIRE(step_until(loop, [&] { return !renderer.event_signalled(); }));
    BOOST_TEST(renderer.record() == "no element");
    BOOST_TEST(logger->contains("Request for the next element failed: carousel broken"));
    // Two pulls: the one that handed out "one", and the failing one, which counts itself before it
    // throws.
    BOOST_TEST(stream->pulls == 2);

    // The report made before the failure is not made again.
    stream->failure.clear();
    renderer.request(loop);
    BOOST_TEST(notifications.lines() == (lines{"* run one news"}));
}

// Titles, keys, texts and log messages come from clients: the supplier's lines show them escaped,
// and of a long one only its start and its length.
BOOST_FIXTURE_TEST_CASE(what_clients_wrote_reaches_the_log_escaped_and_bounded, supplier_fixture) {
    // The text is more than a mebibyte long and holds a CR LF followed by a line that looks like a
    // log line. It is used as a title, a key, a log message and a failure text, and every log line
    // must show it escaped and shortened.
    const std::string long_text = "x\r\nFORGED " + std::string(1 << 20, 'x');
    stream->has_section = true;
    stream->titles = {long_text, "Sport"};
    stream->add(long_text, 2, long_text);
    stream->add("next", 2, "k");
    feeder->refresh_current_section_titles();
    renderer.request(loop);
    renderer.request(loop);
    stream->failure = long_text;
    renderer.request(loop);
    BOOST_TEST(logger->count(40, "  Refresh titles: x\\r\\nFORGED xxx") == 1);
    BOOST_TEST(logger->count(70, "...element: design: part.text=x\\r\\nFORGED xxx") == 1);
    BOOST_TEST(logger->count(20, "Request for the next element failed: x\\r\\nFORGED xxx") == 1);
    BOOST_TEST(logger->count(70, "  Sending delayed log 'x\\r\\nFORGED xxx") == 1);
    // Any record that fails the logger's check at 4096 is shown by its first 200 characters.
    const recording_logger::record* unsafe = logger->first_unsafe(4096);
    BOOST_TEST(!unsafe, (unsafe ? unsafe->text.substr(0, 200) : ""));
}

BOOST_FIXTURE_TEST_CASE(reports_go_where_the_supplier_was_told_and_nowhere_else, supplier_fixture) {
    // One supplier reports to a notice of its own, with no event server; one has neither.
    std::vector<std::string> noticed;
    // This supplier has no event server and reports only through its own notice, which collects
    // "text name" lines.
    boost::shared_ptr<supplier> told = boost::make_shared<supplier>(
        "told", loop.get_event_dispatcher(), boost::shared_ptr<event_server_base>(),
        [&noticed](std::string const& text, std::string const& name) { noticed.push_back(text + " " + name); }, logger);
    boost::shared_ptr<supplier> untold = boost::make_shared<supplier>(
        "untold", loop.get_event_dispatcher(), boost::shared_ptr<event_server_base>(), supplier::run_notice(), logger);
    boost::shared_ptr<scripted_stream> told_stream = boost::make_shared<scripted_stream>();
    boost::shared_ptr<scripted_stream> untold_stream = boost::make_shared<scripted_stream>();
    told->publish(told_stream);
    untold->publish(untold_stream);
    told_stream->add("first", 2, "a");
    untold_stream->add("first", 2, "b");
    untold_stream->add("second", 2, "c");
    renderer_side told_renderer("told");
    renderer_side untold_renderer("untold");

    BOOST_TEST(told_renderer.request(loop) == "design part/text=a value");
    BOOST_TEST(told_renderer.request(loop) == "no element");
    // The element with a time to live of 2 reaches the notice as first?TTL=1, at the request after
    // it was handed out.
    BOOST_TEST(noticed == (lines{"first?TTL=1 told"}));
    BOOST_TEST(untold_renderer.request(loop) == "design part/text=b value");
    // Reporting with an empty notice and no server goes on without a failure, and the next element
    // is handed out.
    BOOST_TEST(untold_renderer.request(loop) == "design part/text=c value");

    // The registry's clients and the core's listeners hear of neither.
    BOOST_TEST(notifications.lines().empty());
    BOOST_TEST(!logger->contains("Request for the next element failed"));
    // The marker shows that neither supplier wrote anything to the fixture's listeners.
    expect_log_events_then_marker("", "");
}

BOOST_AUTO_TEST_SUITE_END()
