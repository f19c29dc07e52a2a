// The Scroller over a ticker's element channel whose service end the test plays: before every
// field the test does what the service does when the renderer asks for the next element (the
// event is set): it writes the next element of its list into the slot, or the empty record when
// the list is used up, and hands the slot over. The elements show in the order the ticker gives
// them, whatever button comes in between, and none is lost.
#include "cue_design.hpp"
#include "design_scene.hpp"
#include "nuv/stand_in.hpp"

#include "channels/ticker_endpoint.hpp"
#include "support/private_object_folder.h"

#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The service's end of one ticker: the elements it still has to give, each showing its text in
// the part "txt" of the design DESIGN_quote.
struct ticker_service {
    ticker_endpoint end;
    std::deque<std::string> texts;
    std::string design = "DESIGN_quote";

    ticker_service(const std::string& name, std::vector<std::string> list)
        : end(name), texts(list.begin(), list.end()) {}

    int given = 0;  // records written, the empty one included

    bool asked() const { return WaitForSingleObject(end.request_event(), 0) == WAIT_OBJECT_0; }

    // Answers a request, as the service does when the event is set.
    void serve() {
        if (!asked()) return;
        give();
    }
    // Writes the next element (or the empty record) and hands the slot to the renderer.
    void give() {
        ++given;
        if (texts.empty()) {
            end.write_empty_element();
        } else {
            BOOST_REQUIRE(end.write_element(texts.front(), design, {{{"txt", "text"}, texts.front()}}));
            texts.pop_front();
        }
        end.reset_event();
    }
};

// The Scroller in flipping mode (a flip every 3 idle fields) under "TICKER" in a private object
// folder, with its tickers.
struct channel_fixture : private_object_folder, design_scene {
    int ticker;
    std::map<std::string, std::unique_ptr<ticker_service>> services;
    std::vector<std::string> seen;  // the texts shown alone, in turn

    channel_fixture() : private_object_folder("scroller-channel"), design_scene("DESIGN_quote") {
        std::string error;
        BOOST_REQUIRE_EQUAL(nuvhost::load_plugin(SCROLLER_PLUGIN, &error), "Scroller");
        ticker = nuvhost::add_container(scene, "TICKER");
        nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
    }
    ~channel_fixture() {
        nuvhost::reset();
        services.clear();
    }

    ticker_service& service(const std::string& name, std::vector<std::string> texts) {
        return *(services[name] = std::make_unique<ticker_service>(name, std::move(texts)));
    }

    int create(std::map<std::string, std::string> parameters) {
        parameters.emplace("mode", "Flipping");
        parameters.emplace("flipInterval", "3");
        parameters.emplace("preload_cache", "0");
        const int instance = nuvhost::create_instance("Scroller", ticker, parameters);
        BOOST_REQUIRE_GE(instance, 0);
        return instance;
    }

    // The texts of the active copies; a fresh copy shows the design's empty text while it is
    // being built, beside the element it will replace.
    std::vector<std::string> shown() const {
        std::vector<std::string> texts;
        for (int group : nuvhost::children_of(ticker)) {
            if (nuvhost::name_of(group) != "SrcGrp") continue;
            for (int copy : nuvhost::children_of(group)) {
                if (!nuvhost::is_active(copy)) continue;
                const std::string text =
                    nuvhost::text_field(nuvhost::geometry_of(nuvhost::children_of(copy).at(0)), "text");
                if (!text.empty()) texts.push_back(text);
            }
        }
        return texts;
    }

    // Fields, each after the services have answered, noting every element that comes on screen.
    void fields(int n) {
        for (int i = 0; i < n; ++i) {
            for (auto& s : services) s.second->serve();
            nuvhost::step_fields(1);
            const std::vector<std::string> now = shown();
            if (now.size() == 1 && (seen.empty() || seen.back() != now[0])) seen.push_back(now[0]);
        }
    }
};

using texts = std::vector<std::string>;

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scroller_channel, channel_fixture)

// A button pressed while the group builds the ticker's element, before its triples are read
// (the fields of states 0 to 2): the element is still in the slot and is shown next.
BOOST_AUTO_TEST_CASE(a_button_during_a_build_loses_no_ticker_element) {
    const struct {
        int button;
        const char* name;
    } buttons[] = {{1, "Reinitialize"}, {2, "Clear"}, {3, "Soft Init"}};
    for (const auto& button : buttons) {
        for (int built = 1; built <= 3; ++built) {
            BOOST_TEST_CONTEXT(button.name << " after " << built << " fields of the build") {
                const std::string name = "news" + std::to_string(button.button) + std::to_string(built);
                ticker_service& news = service(name, {"One", "Two", "Three"});
                const int instance = create({{"source", name}, {"active", "1"}});
                seen.clear();
                fields(built);  // the first field starts "One"
                BOOST_REQUIRE(shown().empty());
                BOOST_REQUIRE(!news.asked());
                nuvhost::press(instance, button.button);
                fields(40);
                BOOST_CHECK(seen == (texts{"One", "Two", "Three"}));
                nuvhost::cleanup(instance);
                services.clear();
            }
        }
    }
}

// Soft Init onto another ticker that has already put its first element into the slot: that
// element comes first, then the rest in order.
BOOST_AUTO_TEST_CASE(soft_init_onto_a_ticker_shows_its_waiting_element_first) {
    service("before", {"Old"});
    const int instance = create({{"source", "before"}, {"active", "1"}});
    fields(8);
    BOOST_REQUIRE(seen == texts{"Old"});

    ticker_service& news = service("fresh", {"One", "Two", "Three", "Four"});
    news.give();  // asked earlier, by another reader: "One" waits in the slot
    nuvhost::set_parameter(instance, "source", "fresh");
    nuvhost::press(instance, 3);
    seen.clear();
    fields(60);
    BOOST_CHECK(seen == (texts{"One", "Two", "Three", "Four"}));
}

// A new source on a slot without an element (the service's empty record, or a slot nobody wrote
// yet) asks the service for one.
BOOST_AUTO_TEST_CASE(a_new_source_asks_for_an_element_unless_one_waits) {
    ticker_service& empty = service("empty", {});
    empty.give();  // the empty record waits in the slot
    BOOST_REQUIRE(!empty.asked());
    const int instance = create({{"source", "empty"}});
    BOOST_CHECK(empty.asked());

    ticker_service& waiting = service("waiting", {"One"});
    waiting.give();
    nuvhost::set_parameter(instance, "source", "waiting");
    nuvhost::press(instance, 3);
    BOOST_CHECK(!waiting.asked());
}

// The trigger looks at the element at hand and leaves it for the group: the Scroller activated
// by it starts with that element.
BOOST_AUTO_TEST_CASE(the_trigger_leaves_the_element_it_saw_in_the_slot) {
    ticker_service& news = service("news", {"One", "Two"});
    const int instance = create({{"source", "news"}});
    nuvhost::press(instance, 4);
    fields(20);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 1);
    BOOST_CHECK(seen == (texts{"One", "Two"}));
    BOOST_CHECK(news.texts.empty());
}

// The trigger on an empty ticker hands the empty record back in each of the two fields it looks;
// after that it leaves the slot alone, and an element the ticker gets later does not fire it.
BOOST_AUTO_TEST_CASE(the_trigger_on_an_empty_ticker_looks_twice) {
    ticker_service& news = service("news", {});
    const int instance = create({{"source", "news"}});
    nuvhost::press(instance, 4);
    fields(10);
    BOOST_CHECK_EQUAL(news.given, 3);  // asked at the source's start, then by the two looks
    BOOST_CHECK(!news.asked());
    news.texts.push_back("One");
    fields(5);
    BOOST_CHECK_EQUAL(news.given, 3);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 0);
    nuvhost::press(instance, 4);  // looks again: hands the empty record back, then finds "One"
    fields(2);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 1);
}

// When the delay of an after-delay action has run out while the ticker has nothing to give, the
// after-delay director waits for the next element; in the field the ticker has one, the director
// starts and that element is started.
BOOST_AUTO_TEST_CASE(the_after_delay_action_waits_for_the_ticker_to_have_an_element) {
    define_vellacue();
    const int cued = nuvhost::add_container(designs, "DESIGN_cue");
    const float box[6] = {0, 0, 0, 100, 20, 0};
    nuvhost::set_bounding_box(cued, box);
    nuvhost::add_geometry(nuvhost::add_container(cued, "txt"), "Text");
    add_cue(cued, 1, 20);
    ticker_service& news = service("news", {"cue"});
    news.design = "DESIGN_cue";
    create({{"source", "news"}, {"mode", "Scrolling"}, {"speed", "2"}, {"active", "1"}});
    const std::string out = director_command(scene, "Out", "c", "d");
    const auto after_delay_sent = [&] {
        const std::vector<std::string>& c = nuvhost::the_record().commands;
        return std::find(c.begin(), c.end(), out) != c.end();
    };
    const auto copies = [&] {
        std::size_t n = 0;
        for (int group : nuvhost::children_of(ticker))
            if (nuvhost::name_of(group) == "SrcGrp") n += nuvhost::children_of(group).size();
        return n;
    };
    fields(8);  // the cue element is placed; from then on the ticker has nothing
    news.design = "DESIGN_quote";
    BOOST_REQUIRE_EQUAL(copies(), 1u);
    fields(81);  // inside in field 55, the delay ran out in field 74
    BOOST_CHECK(!after_delay_sent());
    BOOST_CHECK_EQUAL(copies(), 1u);
    news.texts.push_back("next");
    fields(1);
    BOOST_CHECK(after_delay_sent());
    BOOST_CHECK_EQUAL(copies(), 2u);  // the next element has started
    fields(5);
    BOOST_CHECK((shown() == texts{"cue", "next"}));
}

BOOST_AUTO_TEST_SUITE_END()
