// End to end: a running ticker service (tickertalk_demo, in its own process) hands a ticker's
// elements through the real named objects of a private object folder to the Scroller, loaded
// into the host stand-in in this process. Elements added over tickertalk enter the scene as
// copies of their design with their texts, scroll or flip, retire and make room for the next;
// pausing the ticker stops the supply, and the Scroller carries on across a restart of the
// service. Every wait is bounded by a number of fields and a deadline.
#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "design_scene.hpp"
#include "slot_state.hpp"
#include "nuv/stand_in.hpp"
#include "support/private_object_folder.h"
#include "support/tcp_test_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char start_line_opening[] = "Ready: tickertalk on port ";

std::string counted(std::string const& text) {
    return "{" + std::to_string(text.size()) + "}" + text;
}

// A group of elements of the design DESIGN_quote, each showing its text in the part "txt".
std::string group_xml(std::string const& name, std::vector<std::string> const& texts) {
    std::string xml = "<ticker><group name=\"" + name + "\">";
    for (std::string const& text : texts)
        xml += "<element key=\"" + name + "-" + text +
               "\"><design>DESIGN_quote</design>"
               "<value label=\"txt\" attribute=\"text\">" +
               text + "</value></element>";
    return xml + "</group></ticker>";
}

// One copy of a design in a scroll group as the scene shows it.
struct shown_copy {
    int container;
    std::string text;
    float x;  // left edge in the Scroller's region: the group's position plus the copy's
};

struct service_fixture : private_object_folder, design_scene {
    std::unique_ptr<child_process> demo;
    std::unique_ptr<tcp_test_client> client;
    int ticker = -1;
    int instance = -1;
    int runs = 0;

    // The design measures as wide as its text: 10 units a character.
    service_fixture() : private_object_folder("scroller-service"), design_scene("DESIGN_quote", false) {
        std::string error;
        BOOST_REQUIRE_EQUAL(nuvhost::load_plugin(SCROLLER_PLUGIN, &error), "Scroller");
        ticker = nuvhost::add_container(scene, "TICKER");
        nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
    }
    ~service_fixture() {
        nuvhost::reset();
        client.reset();
        demo.reset();
    }

    std::string next_path(std::string const& name) { return root + "/" + name + std::to_string(++runs); }

    // Starts the service and connects a tickertalk client to it.
    void start_demo() {
        client.reset();
        demo.reset(new child_process(TICKERTALK_DEMO, {"--port", "0"}, next_path("out"), next_path("err")));
        const auto deadline = std::chrono::steady_clock::now() + seconds(30);
        std::string out;
        while ((out = demo->out()).find('\n', out.find(start_line_opening)) == std::string::npos) {
            BOOST_REQUIRE_MESSAGE(!demo->wait_for_exit(milliseconds(10)), "the demo ended at start: " << demo->err());
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, "the demo did not start in 30 s");
        }
        client.reset(
            new tcp_test_client(std::atoi(out.c_str() + out.find(start_line_opening) + sizeof start_line_opening - 1)));
    }

    std::string ask(std::string const& request) {
        client->say("t " + request + "\r\n");
        return client->next_line();
    }

    // A ticker "news" whose one group holds an element per text.
    void add_ticker(std::string const& group, std::vector<std::string> const& texts) {
        BOOST_REQUIRE_EQUAL(ask("AddTicker news"), "t ok");
        BOOST_REQUIRE_EQUAL(ask("on_ticker news AddGroupAfterCurrent " + counted(group_xml(group, texts))), "t ok");
    }

    void create(std::map<std::string, std::string> parameters) {
        parameters["source"] = "news";
        parameters["active"] = "1";
        instance = nuvhost::create_instance("Scroller", ticker, parameters);
        BOOST_REQUIRE_GE(instance, 0);
    }

    // The active copies in the Scroller's groups, in scene order.
    std::vector<shown_copy> shown() const {
        std::vector<shown_copy> copies;
        for (int group : nuvhost::children_of(ticker)) {
            if (nuvhost::name_of(group) != "SrcGrp") continue;
            for (int copy : nuvhost::children_of(group)) {
                if (!nuvhost::is_active(copy)) continue;
                std::string text;
                for (int part : nuvhost::children_of(copy))
                    if (nuvhost::name_of(part) == "txt") text = nuvhost::text_field(nuvhost::geometry_of(part), "text");
                copies.push_back({copy, text, nuvhost::position_of(group).at(0) + nuvhost::position_of(copy).at(0)});
            }
        }
        return copies;
    }

    bool showing(std::string const& text) const {
        for (shown_copy const& c : shown())
            if (c.text == text) return true;
        return false;
    }

    // Waits until the service has answered the Scroller's last request: the slot is full.
    void wait_for_answer() const {
        const auto deadline = std::chrono::steady_clock::now() + seconds(30);
        while (!element_slot_full("news")) {
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, "the service did not answer in 30 s");
            std::this_thread::sleep_for(milliseconds(1));
        }
    }

    // Steps one field at a time until the condition holds: at most `limit` fields and 30 s. The
    // service answers in its own time, so a short pause follows each field.
    bool fields_until(std::function<bool()> const& condition, int limit = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + seconds(30);
        for (int field = 0; !condition(); ++field) {
            if (field == limit || std::chrono::steady_clock::now() > deadline) return false;
            nuvhost::step_fields(1);
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scroller_service, service_fixture)

BOOST_AUTO_TEST_CASE(elements_enter_as_copies_scroll_retire_and_are_followed) {
    start_demo();
    add_ticker("quotes", {"one", "two"});
    create({{"speed", "2"}, {"width", "500"}});

    BOOST_REQUIRE(fields_until([&] { return showing("one"); }));
    shown_copy first = shown().front();
    BOOST_TEST(first.text == "one");
    // A copy of the design: its name and parts, under a group of the Scroller, not the design.
    BOOST_TEST(nuvhost::name_of(first.container) == "DESIGN_quote");
    BOOST_TEST(first.container != design);
    BOOST_TEST(nuvhost::text_field(nuvhost::geometry_of(txt), "text") == "");
    BOOST_TEST(first.x > 200.f);  // it enters at the far edge of the 500-wide region

    // Field by field it moves by the speed, right to left. Each field waits for the service's
    // answer, so that the next element is at hand as soon as the Scroller wants it.
    for (int field = 0; field < 5; ++field) {
        const float before = first.x;
        wait_for_answer();
        nuvhost::step_fields(1);
        bool found = false;
        for (shown_copy const& c : shown())
            if (c.container == first.container) found = true, first = c;
        BOOST_REQUIRE(found);
        BOOST_TEST(first.x == before - 2.f);
    }

    // The next element follows right behind it, where the 30 units of "one" end.
    for (int field = 0; !showing("two"); ++field) {
        BOOST_REQUIRE_LT(field, 100);
        wait_for_answer();
        nuvhost::step_fields(1);
    }
    float one_x = 0, two_x = 0;
    for (shown_copy const& c : shown()) {
        if (c.text == "one") one_x = c.x;
        if (c.text == "two") two_x = c.x;
    }
    BOOST_TEST(two_x == one_x + 30.f);

    // The first leaves the region and retires.
    BOOST_REQUIRE(fields_until([&] {
        for (shown_copy const& c : shown())
            if (c.container == first.container) return false;
        return true;
    }));
    BOOST_TEST(!nuvhost::is_active(first.container));  // back in the cache, not deleted
}

BOOST_AUTO_TEST_CASE(a_flipping_group_flips_between_the_elements) {
    start_demo();
    add_ticker("flips", {"red", "blue"});
    create({{"mode", "Flipping"}, {"flipInterval", "5"}});

    // One element at a time, each in turn, all at the same place. A fresh copy of the design keeps
    // the design's active flag, so it shows beside the old element while it is being built (first
    // with the design's own empty text); from its fourth field on it stands alone.
    std::vector<std::string> seen;
    BOOST_REQUIRE(fields_until([&] {
        std::vector<shown_copy> copies = shown();
        BOOST_REQUIRE_LE(copies.size(), 2u);
        for (shown_copy const& c : copies) BOOST_REQUIRE_EQUAL(c.x, 0.f);
        copies.erase(std::remove_if(copies.begin(), copies.end(), [](shown_copy const& c) { return c.text.empty(); }),
                     copies.end());
        if (copies.size() == 1 && (seen.empty() || seen.back() != copies[0].text)) seen.push_back(copies[0].text);
        return seen.size() >= 3;
    }));
    BOOST_TEST(seen[0] != seen[1]);
    BOOST_TEST(seen[0] == seen[2]);
    for (std::string const& text : seen) BOOST_TEST((text == "red" || text == "blue"));
}

BOOST_AUTO_TEST_CASE(a_paused_ticker_supplies_nothing_until_it_continues) {
    start_demo();
    add_ticker("quotes", {"one", "two"});
    create({{"speed", "20"}, {"width", "500"}});
    BOOST_REQUIRE(fields_until([&] { return showing("two"); }));

    BOOST_REQUIRE_EQUAL(ask("on_ticker news pause_ticker"), "t ok {23}Running pause on ticker");
    // What was handed out before the pause scrolls away; the region then stays empty.
    BOOST_REQUIRE(fields_until([&] { return shown().empty(); }));
    BOOST_TEST(fields_until([&] { return !shown().empty(); }, 300) == false);

    BOOST_REQUIRE_EQUAL(ask("on_ticker news continue_ticker"), "t ok {26}Running continue on ticker");
    BOOST_TEST(fields_until([&] { return !shown().empty(); }));
}

BOOST_AUTO_TEST_CASE(the_scroller_carries_on_across_a_service_restart) {
    start_demo();
    add_ticker("quotes", {"before"});
    create({{"speed", "20"}, {"width", "500"}});
    BOOST_REQUIRE(fields_until([&] { return showing("before"); }));

    client.reset();
    BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
    nuvhost::step_fields(20);  // fields go on while no service runs

    start_demo();
    add_ticker("quotes", {"after"});
    BOOST_TEST(fields_until([&] { return showing("after"); }));
    BOOST_TEST(instance >= 0);
    BOOST_TEST(nuvhost::int_field(instance, "active") == 1);
}

BOOST_AUTO_TEST_SUITE_END()
