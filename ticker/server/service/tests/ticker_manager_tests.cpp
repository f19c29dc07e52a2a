#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/weak_ptr.hpp>

#include "engine/ticker_name.hpp"
#include "renderer_side.hpp"
#include "service/loop_wait_slot.hpp"
#include "service/supplier.hpp"
#include "service_fixture.hpp"
#include "soul/loop/event_dispatcher.hpp"

namespace {

typedef std::vector<std::string> lines;

// A group of one element with a log message and a time to live.
std::string group_document(std::string const& group_name, std::string const& key, std::string const& log_message,
                           int time_to_live) {
    return "<ticker><group name=\"" + group_name + "\"><element key=\"" + key + "\"><design>banner</design>" +
           "<value label=\"headline\" attribute=\"text\">" + key + "</value><log_msg>" + log_message +
           "</log_msg><ttl>" + std::to_string(time_to_live) + "</ttl></element></group></ticker>";
}

bool ok(ticker_result const& result) {
    return result.success && result.text.empty();
}

// The names of the files in the object folder, in order; none when it was never made.
std::vector<std::string> object_files(private_object_folder const& objects) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(objects.folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

BOOST_AUTO_TEST_SUITE(ticker_registry)

BOOST_FIXTURE_TEST_CASE(tickers_are_created_listed_found_and_deleted, service_fixture) {
    BOOST_TEST(ok(registry->AddTicker("b")));
    BOOST_TEST(ok(registry->AddTicker("A")));
    BOOST_TEST(ok(registry->AddTicker("a")));
    const ticker_result listed = registry->ListTickers();
    BOOST_TEST(listed.success);
    BOOST_TEST(listed.text == "A\na\nb\n");

    BOOST_REQUIRE(registry->GetTicker("a"));
    BOOST_TEST(registry->GetTicker("a")->GetName() == "a");
    logger->clear();
    BOOST_TEST(!registry->GetTicker("c"));
    BOOST_TEST(logger->records().empty());

    BOOST_TEST(ok(registry->DeleteTicker("a")));
    BOOST_TEST(registry->ListTickers().text == "A\nb\n");
    const ticker_result missing = registry->DeleteTicker("a");
    BOOST_TEST(!missing.success);
    BOOST_TEST(missing.text == "Ticker not found");
    BOOST_TEST(logger->texts(30) == (lines{"Ticker a not found."}));
    BOOST_TEST(logger->texts(60) == (lines{"DeleteTicker(a)", "ListTickers", "DeleteTicker(a)"}));

    registry->DeleteTicker("A");
    registry->DeleteTicker("b");
    const ticker_result none = registry->ListTickers();
    BOOST_TEST(none.success);
    BOOST_TEST(none.text == "");
}

BOOST_FIXTURE_TEST_CASE(adding_an_existing_name_leaves_that_ticker_alone, service_fixture) {
    BOOST_TEST(ok(registry->AddTicker("news")));
    boost::shared_ptr<ticker_control_interface> ticker = registry->GetTicker("news");
    BOOST_REQUIRE(ticker->AddGroupAfterGroup("", group_document("g", "a", "Apple up", 5)));
    ticker->PauseTicker();
    logger->clear();

    const ticker_result again = registry->AddTicker("news");
    BOOST_TEST(!again.success);
    BOOST_TEST(again.text == "Ticker already exists");
    BOOST_TEST(logger->texts(20) == (lines{"Ticker news already exists."}));
    BOOST_TEST(logger->texts(60) == (lines{"AddTicker(news)"}));
    BOOST_TEST(registry->GetTicker("news") == ticker);
    BOOST_TEST(ticker->ListGroups() == (std::list<std::string>{"g"}));
}

BOOST_FIXTURE_TEST_CASE(a_deleted_ticker_goes_and_its_name_makes_a_fresh_one, service_fixture) {
    renderer_side renderer("news");
    BOOST_TEST(ok(registry->AddTicker("news")));
    BOOST_REQUIRE(registry->GetTicker("news")->AddGroupAfterGroup("", group_document("g", "a", "Apple up", 5)));
    BOOST_TEST(renderer.request(loop) == "banner headline/text=a");

    boost::weak_ptr<ticker_control_interface> old = registry->GetTicker("news");
    BOOST_TEST(ok(registry->DeleteTicker("news")));
    // The registry's callbacks keep nothing of the ticker alive.
    BOOST_TEST(old.expired());

    BOOST_TEST(ok(registry->AddTicker("news")));
    BOOST_TEST(registry->GetTicker("news")->ListGroups().empty());
    // The renderer's objects of the same names serve the new ticker.
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_REQUIRE(registry->GetTicker("news")->AddGroupAfterGroup("", group_document("h", "b", "Pear down", 1)));
    BOOST_TEST(renderer.request(loop) == "banner headline/text=b");
}

// The empty name is a name: its ticker's objects are named by their prefixes alone, apart from
// every other ticker's, and it hands out, goes and comes back like any other.
BOOST_FIXTURE_TEST_CASE(the_empty_name_makes_a_ticker_of_its_own, service_fixture) {
    BOOST_TEST(ok(registry->AddTicker("")));
    for (const char* object : {"event", "mem", "sections", "sectionmutex"}) BOOST_TEST(objects.holds(object), object);
    BOOST_TEST(ok(registry->AddTicker("news")));
    BOOST_TEST(registry->ListTickers().text == "\nnews\n");
    BOOST_TEST(logger->texts(20).empty());

    renderer_side unnamed("");
    renderer_side news("news");
    BOOST_REQUIRE(registry->GetTicker(""));
    BOOST_REQUIRE(registry->GetTicker("")->AddGroupAfterGroup("", group_document("g", "a", "Apple up", 5)));
    BOOST_TEST(unnamed.request(loop) == "banner headline/text=a");
    BOOST_TEST(news.request(loop) == "no element");

    BOOST_TEST(registry->AddTicker("").text == "Ticker already exists");
    BOOST_TEST(ok(registry->DeleteTicker("")));
    BOOST_TEST(registry->ListTickers().text == "news\n");
    BOOST_TEST(ok(registry->AddTicker("")));
    BOOST_TEST(registry->GetTicker("")->ListGroups().empty());
    BOOST_TEST(unnamed.request(loop) == "no element");
}

BOOST_FIXTURE_TEST_CASE(a_ticker_that_cannot_be_built_leaves_nothing_behind, service_fixture) {
    // A backslash is no part of a kernel object name.
    BOOST_CHECK_THROW(registry->AddTicker("bad\\name"), std::runtime_error);
    BOOST_TEST(registry->ListTickers().text == "");
    BOOST_TEST(loop_wait_slot::claimed(loop.get_event_dispatcher()) == 0u);
    BOOST_TEST(ok(registry->AddTicker("good")));
}

// A name longer than its objects' names can hold: refused by one check before anything is made
// for it or any line carries it, however long it is.
BOOST_FIXTURE_TEST_CASE(a_name_no_ticker_may_have_is_refused_before_anything_is_made, service_fixture) {
    auto cjk = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\xE4\xB8\xAD";  // one character, three bytes
        return text;
    };
    const struct {
        const char* name;
        std::string ticker_name;
        const char* refusal;
    } rows[] = {
        {"249 characters", std::string(249, 'n'), ticker_name_too_long_text},
        {"250 characters", std::string(250, 'n'), ticker_name_too_long_text},
        {"249 line ends", std::string(249, '\n'), ticker_name_too_long_text},
        {"249 CJK characters", cjk(249), ticker_name_too_long_text},
        {"16 MiB", std::string(16u << 20, 'n'), ticker_name_too_long_text},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const std::vector<std::string> objects_before = object_files(objects);
            logger->clear();
            const ticker_result refused = registry->AddTicker(row.ticker_name);
            BOOST_TEST(!refused.success);
            BOOST_TEST(refused.text == row.refusal);
            BOOST_TEST(registry->ListTickers().text == "");
            BOOST_TEST(loop_wait_slot::claimed(loop.get_event_dispatcher()) == 0u);
            BOOST_TEST(object_files(objects) == objects_before, boost::test_tools::per_element());
            for (const char* object : {"event", "mem", "sections", "sectionmutex"})
                BOOST_TEST(!objects.holds(object), object);
            // The refusal and the listing only; no logger was made for the name.
            BOOST_TEST(logger->texts(60) == (lines{"ListTickers"}), boost::test_tools::per_element());
            BOOST_TEST(logger->texts(20) == (lines{std::string("AddTicker: ") + row.refusal}),
                       boost::test_tools::per_element());
            BOOST_TEST(logger->records().size() == 2u);
        }
    }
    // The longest name that fits makes a ticker, in any script.
    BOOST_TEST(ok(registry->AddTicker(std::string(248, 'n'))));
    BOOST_TEST(ok(registry->AddTicker(cjk(248))));
    BOOST_TEST(loop_wait_slot::claimed(loop.get_event_dispatcher()) == 2u);
}

// A name with bytes that could break a log line fits its objects (they are encoded in the file
// names): the ticker is made, and its loggers' labels and lines show the name escaped.
BOOST_FIXTURE_TEST_CASE(a_ticker_named_with_control_bytes_logs_its_name_escaped, service_fixture) {
    const std::string name = "news\r\nFORGED\x1b[31m";
    BOOST_TEST(ok(registry->AddTicker(name)));
    BOOST_TEST(ok(registry->AddTicker("other")));
    BOOST_TEST(!ok(registry->AddTicker(name)));
    renderer_side renderer(name);
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_TEST(ok(registry->DeleteTicker(name)));
    BOOST_TEST(!ok(registry->DeleteTicker(name)));
    const std::string shown = "news\\r\\nFORGED\\x1b[31m";
    BOOST_TEST(logger->labels_of(50, "Creating ticker control") ==
                   (lines{"root/TickerControl:" + shown, "root/TickerControl:other"}),
               boost::test_tools::per_element());
    BOOST_TEST(logger->texts(20) == (lines{"Ticker " + shown + " already exists."}), boost::test_tools::per_element());
    BOOST_TEST(logger->count(30, "Ticker " + shown + " not found.") == 1);
    BOOST_TEST(logger->count("Destructing ticker control " + shown) == 1);
    const recording_logger::record* unsafe = logger->first_unsafe(4096);
    BOOST_TEST(!unsafe, (unsafe ? unsafe->labels + ": " + unsafe->text : ""));
}

BOOST_FIXTURE_TEST_CASE(a_name_holding_a_nul_byte_is_refused_and_shares_no_objects, service_fixture) {
    // Such a name comes counted over tickertalk; the system would cut it at the NUL.
    BOOST_TEST(ok(registry->AddTicker("news")));
    const std::string cut("news\0evil", 9);
    try {
        registry->AddTicker(cut);
        BOOST_ERROR("a name holding a NUL byte was taken");
    } catch (std::runtime_error const& error) {
        BOOST_TEST(std::string(error.what()).find("Couldn't create event named eventnews\\0evil: (0x0000007b)") == 0u,
                   error.what());
    }
    BOOST_TEST(registry->ListTickers().text == "news\n");
    BOOST_TEST(!registry->GetTicker(cut));
    BOOST_TEST(loop_wait_slot::claimed(loop.get_event_dispatcher()) == 1u);
}

BOOST_FIXTURE_TEST_CASE(a_62nd_ticker_is_refused_and_the_loop_goes_on, service_fixture) {
    for (int i = 0; i < 61; ++i) BOOST_REQUIRE(ok(registry->AddTicker("t" + std::to_string(100 + i))));
    logger->clear();

    const ticker_result refused = registry->AddTicker("t999");
    BOOST_TEST(!refused.success);
    BOOST_TEST(refused.text == too_many_tickers_text);
    BOOST_TEST(!registry->GetTicker("t999"));
    BOOST_TEST(logger->texts(20) == (lines{std::string("Ticker t999 refused. ") + too_many_tickers_text}));
    BOOST_TEST(loop_wait_slot::claimed(loop.get_event_dispatcher()) == 61u);

    // A supplier made by other means is refused as well, before it can register.
    BOOST_CHECK_THROW(make_supplier("t998"), std::runtime_error);

    // The loop still waits and serves: a renderer request to the last ticker is answered.
    renderer_side renderer("t160");
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_CHECK_NO_THROW(loop.process(0));

    BOOST_TEST(ok(registry->DeleteTicker("t100")));
    BOOST_TEST(ok(registry->AddTicker("t999")));
}

BOOST_FIXTURE_TEST_CASE(the_ticker_callbacks_raise_the_notifications, service_fixture) {
    BOOST_TEST(ok(registry->AddTicker("news")));
    boost::shared_ptr<ticker_control_interface> ticker = registry->GetTicker("news");
    ticker->at_end_callback("news");
    ticker->empty_callback("news");
    ticker->priority_size_callback("news", "2");
    ticker->run_callback("Apple up?TTL=4", "news");
    BOOST_TEST(notifications.lines() == (lines{"* event at_end news", "* event empty news",
                                               "* event priority_size news 2", "* run {14}Apple up?TTL=4 news"}));

    notifications.clear();
    registry->on_event("at_end", "sport", "");
    registry->on_run("SCROLLER_EMPTY", "sport");
    registry->send_message("a", "b", "c", "d");
    BOOST_TEST(notifications.lines() == (lines{"* event at_end sport", "* run SCROLLER_EMPTY sport", "* b a c d"}));
}

BOOST_FIXTURE_TEST_CASE(without_a_tickertalk_factory_notifications_are_skipped, service_fixture) {
    core->attach(registry, nullptr);
    BOOST_TEST(ok(registry->AddTicker("news")));
    logger->clear();
    registry->GetTicker("news")->empty_callback("news");
    registry->on_run("x", "news");
    BOOST_TEST(notifications.lines().empty());
    BOOST_TEST(logger->texts(30) == (lines{"Skipping sending message due to missing tickertalk factory.",
                                           "Skipping sending message due to missing tickertalk factory."}));
}

BOOST_FIXTURE_TEST_CASE(a_delivered_element_and_a_ticker_that_runs_dry_reach_the_clients, service_fixture) {
    renderer_side renderer("news");
    BOOST_TEST(ok(registry->AddTicker("news")));
    boost::shared_ptr<ticker_control_interface> ticker = registry->GetTicker("news");
    // The first element of a group is its main element, which is logged with the group's name.
    BOOST_REQUIRE(ticker->AddGroupAfterGroup("", group_document("Apple up", "a", "not this one", 5)));

    BOOST_TEST(renderer.request(loop) == "banner headline/text=a");
    BOOST_TEST(notifications.lines().empty());
    BOOST_REQUIRE(ticker->DeleteGroup("Apple up"));
    notifications.clear();

    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_TEST(notifications.lines() ==
               (lines{"* run {14}Apple up?TTL=4 news", "* event at_end news", "* event empty news"}));
    expect_log_events("Apple up\n", "Apple up?TTL=4\n");
}

// The end of a run-once group hands out an element without key: the renderer gets the empty
// record once, and the listeners nothing for it, before the carousel resumes.
BOOST_FIXTURE_TEST_CASE(the_end_of_a_run_once_group_reaches_the_renderer_as_the_empty_record, service_fixture) {
    renderer_side renderer("news");
    BOOST_TEST(ok(registry->AddTicker("news")));
    boost::shared_ptr<ticker_control_interface> ticker = registry->GetTicker("news");
    BOOST_REQUIRE(ticker->AddGroupToRunOncePriorityQueue(group_document("once", "b", "Pear down", -1)));
    BOOST_REQUIRE(ticker->AddGroupAfterGroup("", group_document("g", "a", "Apple up", -1)));

    BOOST_TEST(renderer.request(loop) == "banner headline/text=b");
    BOOST_TEST(renderer.request(loop) == "no element");
    BOOST_TEST(renderer.request(loop) == "banner headline/text=a");
    BOOST_TEST(renderer.request(loop) == "banner headline/text=a");
    expect_log_events("once\ng\n", "once\ng\n");
}

BOOST_AUTO_TEST_SUITE_END()
