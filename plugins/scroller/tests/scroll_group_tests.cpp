#include "scroll_group.hpp"

#include "design_scene.hpp"

#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "support/captured_stream.hpp"

#include <boost/test/unit_test.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// A Scroller stand-in: the plug-in's container "Plug" (with the design "D" holding the part
// "txt"), the parameters, a static source and an element cache.
struct group_fixture : design_scene, group_owner {
    int plug, cache_box;
    group_parameters p;
    std::string source_name;
    std::unique_ptr<ElementSource> src;
    std::multimap<std::string, boost::shared_ptr<Element>> cache;
    captured_stream log{std::clog};
    ScrollGroup group;
    bool with_actions = false;
    std::vector<boost::shared_ptr<Element>> delayed, inside;

    group_fixture() : design_scene("D") {
        cache_box = nuvhost::add_container(scene, "CacheBox");
        plug = nuvhost::add_container(scene, "Plug");
        nuvhost::set_current_instance(nuvhost::add_function(plug, "Text"));
        nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
        nuvhost::set_on_air(false);
        p.width = 500;
        p.height = 100;
        p.speed = 2;
        p.flipInterval = 10;
        p.shouldRetireInterval = -1500;
    }
    ~group_fixture() { nuvhost::reset(); }

    void start(scroll_mode mode, const std::string& list) {
        p.mode = mode;
        source_name = list;
        src = make_element_source(list);
        group.init(*this);
    }
    void fields(int n, bool feeding = true) {
        for (int i = 0; i < n; ++i) group.processField(feeding);
    }
    // The design "T": its part "txt" shows the element's text, so the host measures the copy by
    // its text; the design is scaled by 2 across and by 0.5 along y.
    int text_design() {
        const int t = nuvhost::add_container(designs, "T");
        _api__set_scaling(_api__get_objectid_from_id(t, "TRANSFORMATION*SCALING", 5), 2, 0.5f, 1);
        nuvhost::add_geometry(nuvhost::add_container(t, "txt"), "Text");
        return t;
    }
    // One field of a group that takes no new element.
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            group.scroll(1);
            group.processField(false);
        }
    }
    std::string shown_text(const Element& e) {
        return nuvhost::text_field(nuvhost::geometry_of(e.parts.at("txt").id()), "text");
    }

    group_parameters parameters() override { return p; }
    std::string source_text() override { return source_name; }
    ElementSource* source() override { return src.get(); }
    boost::shared_ptr<Element> take_cached(const std::string& name) override {
        auto found = cache.find(name);
        if (found == cache.end()) return nullptr;
        boost::shared_ptr<Element> e = found->second;
        cache.erase(found);
        return e;
    }
    void give_back(const boost::shared_ptr<Element>& e) override { cache.emplace(e->design, e); }
    // With withActions every element counts as carrying the element-actions plug-in.
    bool has_actions(const nuvutil::container&) override { return with_actions; }
    void startDelay(const boost::shared_ptr<Element>& e) override { delayed.push_back(e); }
    void runOnInside(const boost::shared_ptr<Element>& e) override { inside.push_back(e); }
    nuvutil::container findDesign(const std::string& name) override {
        for (int c : nuvhost::children_of(designs))
            if (nuvhost::name_of(c) == name) return nuvutil::container(c);
        return nuvutil::container();
    }
    void add_design(const std::string&, const nuvutil::container&) override {}
    nuvutil::container cache_container() override { return nuvutil::container(cache_box); }
    void reportError(const std::string&) override {}
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scroll_group, group_fixture)

BOOST_AUTO_TEST_CASE(an_element_is_built_over_eight_fields_and_the_next_flip_replaces_it) {
    start(scroll_mode::flipping, "(D (txt,text,one))(D (txt,text,two))");
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
    BOOST_CHECK_EQUAL(nuvhost::name_of(group.container().id()), "SrcGrp");
    fields(1);  // the first flip comes at once: the copy is made
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::element_started);
    BOOST_CHECK(!group.isReady());
    fields(4);  // states 0 to 3
    BOOST_CHECK(group.elements().empty());
    fields(1);  // state 4: shown and queued
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    const Element& first = *group.elements().front();
    BOOST_CHECK(nuvhost::is_active(first.container.id()));
    BOOST_CHECK_EQUAL(shown_text(first), "one");
    fields(2);  // state 5, then idle
    BOOST_CHECK(group.isReady());

    // The interval counts idle fields only; the new element is shown and the old one retired.
    fields(9 + 5);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    BOOST_CHECK_EQUAL(shown_text(*group.elements().front()), "two");
    BOOST_CHECK_EQUAL(cache.size(), 1u);
}

BOOST_AUTO_TEST_CASE(clear_at_any_state_of_the_build_hands_the_element_back) {
    for (int built = 1; built <= 6; ++built) {
        BOOST_TEST_CONTEXT("fields " << built) {
            cache.clear();
            start(scroll_mode::flipping, "(D (txt,text,one))");
            fields(built);
            group.clear();
            BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
            BOOST_CHECK(group.elements().empty());
            BOOST_REQUIRE_EQUAL(cache.size(), 1u);
            BOOST_CHECK(!nuvhost::is_active(cache.begin()->second->container.id()));
        }
    }
}

BOOST_AUTO_TEST_CASE(a_cached_copy_is_reused) {
    start(scroll_mode::flipping, "(D (txt,text,one))(D (txt,text,two))");
    fields(1);
    group.clear();
    const int copy = cache.begin()->second->container.id();
    group.set_flip_counter(999999);
    fields(6);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    BOOST_CHECK_EQUAL(group.elements().front()->container.id(), copy);
    BOOST_CHECK_EQUAL(shown_text(*group.elements().front()), "two");
    BOOST_CHECK(cache.empty());
    BOOST_CHECK_EQUAL(nuvhost::children_of(group.container().id()).size(), 1u);
}

BOOST_AUTO_TEST_CASE(a_missing_design_leaves_a_gap_and_a_stall_is_reported_once) {
    start(scroll_mode::scrolling, "(Nowhere (txt,text,x))");
    const float x = group.insertPoint().x;
    BOOST_CHECK_EQUAL(x, 2 * 5 + 250);
    fields(1);
    BOOST_CHECK_EQUAL(group.insertPoint().x, x + 100);
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
    std::vector<std::string> errors = nuvhost::the_record().errors;
    BOOST_REQUIRE_EQUAL(errors.size(), 1u);
    BOOST_CHECK_EQUAL(errors[0], "  couldn't find template geom named 'Nowhere'");

    src.reset();
    source_name = "news";
    nuvhost::the_record().errors.clear();
    group.scroll(50);  // the gap has come within reach of the entry border
    fields(10);
    errors = nuvhost::the_record().errors;
    BOOST_REQUIRE_EQUAL(errors.size(), 1u);
    BOOST_CHECK_EQUAL(errors[0], "element source 'news' stalled.");
}

// A stall is reported once however long it lasts; once the source has given a header again, the
// next stall is a new one and is reported again.
BOOST_AUTO_TEST_CASE(a_stall_after_the_source_gave_again_is_reported_again) {
    start(scroll_mode::flipping, "(D (txt,text,one))");
    const std::string stalled = "element source 'news' stalled.";
    const auto stall = [&] {
        src.reset();
        source_name = "news";
        group.set_flip_counter(999999);
        fields(25);  // three attempts to take an element
    };
    stall();
    BOOST_CHECK(nuvhost::the_record().errors == std::vector<std::string>{stalled});

    src = make_element_source("(D (txt,text,two))");
    source_name = "(D (txt,text,two))";
    group.set_flip_counter(999999);
    fields(8);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    BOOST_CHECK_EQUAL(shown_text(*group.elements().front()), "two");

    stall();
    BOOST_CHECK(nuvhost::the_record().errors == (std::vector<std::string>{stalled, stalled}));
}

BOOST_AUTO_TEST_CASE(scrolling_places_moves_and_retires) {
    p.minSpacing = 0;
    p.padding = 10;
    start(scroll_mode::scrolling, "(D (txt,text,one))");
    fields(8);  // started, shown, placed, idle
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    const Element& e = *group.elements().front();
    BOOST_CHECK_EQUAL(e.startX, 260);
    BOOST_CHECK_EQUAL(e.farX, 260 + 110);
    BOOST_CHECK_EQUAL(group.insertPoint().x, 370);
    // Far edge at 370 leaves the region at -250: after 310 fields at speed 2.
    for (int i = 0; i < 309; ++i) {
        group.scroll(1);
        group.processField(false);
    }
    BOOST_CHECK_EQUAL(group.elements().size(), 1u);
    group.scroll(1);
    group.processField(false);
    BOOST_CHECK(group.elements().empty());
    BOOST_CHECK_EQUAL(cache.size(), 1u);
    BOOST_CHECK_EQUAL(nuvhost::position_of(group.container().id()).at(0), -620);
}

// Scrolling in each direction with the element measured by the host: "hello" is 50 by 20 units,
// the design is scaled by 2 across and by 0.5 along y and padded by 10, so the element reaches
// 110 units across and 20 along a vertical axis. The region is 500 by 100, the speed 2 a field, the group's retire
// interval -100. Each row follows one element from its start at the entry border to its
// retirement past the exit border, and then the next element, which has to start outside the
// region again.
BOOST_AUTO_TEST_CASE(scrolling_in_each_direction_places_moves_and_retires) {
    text_design();
    p.padding = 10;
    p.shouldRetireInterval = -100;
    const struct {
        const char* name;
        int direction;      // the "direction" parameter
        bool vertical;      // the axis
        float start, far;   // the element's start and far edge along the axis
        float next[3];      // the insertion point after placing it, with minSpacing 0, 80 and 200
        float step;         // the group container's move per field along the axis
        int inside_at;      // the field of its on-inside moment
        int retire_at;      // the field in which it retires
        int late_at;        // a field by which the region has passed the insertion point
        float late, entry;  // the insertion point then, as the next element starts, and its place in the region
    } rows[] = {
        {"Left", 0, false, 260, 370, {370, 370, 460}, -2, 60, 310, 320, 898, 258},
        {"Right", 1, false, -260, -370, {-370, -370, -460}, 2, 60, 310, 320, -898, -258},
        {"Up", 2, true, -60, -80, {-80, -140, -260}, 2, 15, 65, 120, -298, -58},
        {"Down", 3, true, 60, 80, {80, 140, 260}, -2, 15, 65, 120, 298, 58},
    };
    const float spacings[] = {0, 80, 200};
    for (const auto& row : rows) {
        for (int m = 0; m < 3; ++m) {
            BOOST_TEST_CONTEXT(row.name << ", minSpacing " << spacings[m]) {
                const auto along = [&](const ScrollGroup::point& at) { return row.vertical ? at.y : at.x; };
                const auto across = [&](const ScrollGroup::point& at) { return row.vertical ? at.x : at.y; };
                const auto axis = [&](const std::vector<float>& xyz) { return xyz.at(row.vertical ? 1 : 0); };
                const auto other = [&](const std::vector<float>& xyz) { return xyz.at(row.vertical ? 0 : 1); };
                p.direction = row.direction;
                p.minSpacing = spacings[m];
                with_actions = true;
                delayed.clear();
                inside.clear();
                start(scroll_mode::scrolling, "(T (txt,text,hello))");
                BOOST_CHECK_EQUAL(along(group.insertPoint()), row.start);
                BOOST_CHECK_EQUAL(across(group.insertPoint()), 0.f);

                fields(8);  // started, shown, placed, idle: nothing more starts
                BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
                const boost::shared_ptr<Element> e = group.elements().front();
                BOOST_CHECK_EQUAL(row.vertical ? e->startY : e->startX, row.start);
                BOOST_CHECK_EQUAL(row.vertical ? e->farY : e->farX, row.far);
                const std::vector<float> at = nuvhost::position_of(e->container.id());
                BOOST_CHECK_EQUAL(axis(at), row.start);
                BOOST_CHECK_EQUAL(other(at), 0.f);
                BOOST_CHECK_EQUAL(along(group.insertPoint()), row.next[m]);
                BOOST_CHECK_EQUAL(delayed.size(), 1u);  // placement arms its delay

                const int box = group.container().id();
                for (int n = 1; n <= row.retire_at; ++n) {
                    run(1);
                    if (n == 1) {
                        BOOST_CHECK_EQUAL(axis(nuvhost::position_of(box)), row.step);
                        BOOST_CHECK_EQUAL(other(nuvhost::position_of(box)), 0.f);
                    }
                    if (n == row.inside_at - 1) BOOST_CHECK(inside.empty());
                    if (n == row.inside_at) BOOST_CHECK(inside.size() == 1u && inside.front() == e);
                    if (n == 50) BOOST_CHECK(!group.shouldRetire());  // moved exactly 100
                    if (n == 51) BOOST_CHECK(group.shouldRetire());
                    if (n == row.retire_at - 1) BOOST_CHECK_EQUAL(group.elements().size(), 1u);
                }
                BOOST_CHECK(group.elements().empty());
                BOOST_CHECK(!nuvhost::is_active(e->container.id()));
                BOOST_CHECK_EQUAL(cache.count("T"), 1u);
                BOOST_CHECK_EQUAL(axis(nuvhost::position_of(box)), row.step * static_cast<float>(row.retire_at));

                // The insertion point has fallen inside the region: the next element starts four
                // fields' travel outside the entry border.
                run(row.late_at - row.retire_at);
                group.processField(true);
                BOOST_CHECK_EQUAL(group.state(), ScrollGroup::element_started);
                BOOST_CHECK_EQUAL(along(group.insertPoint()), row.late);
                ScrollGroup next;
                next.init(*this);
                next.continueFrom(group);
                BOOST_CHECK_EQUAL(along(next.insertPoint()), row.entry);
                BOOST_CHECK_EQUAL(across(next.insertPoint()), 0.f);
                group.clear();
            }
        }
    }
}

// Flipping: the first element starts at once, each next one once the group has been idle and fed
// for the interval (the newest element's duration when it has one), and it is shown five fields
// after its start, in the same field as the one before retires. A start that finds no design
// waits a whole interval again. Every element stands at the group's origin, the group never
// moves, and nothing is placed.
BOOST_AUTO_TEST_CASE(flipping_shows_each_element_in_turn_at_the_origin) {
    using shown = std::vector<std::pair<int, std::string>>;  // field, text of the element on screen
    const struct {
        const char* name;
        int interval;
        const char* list;
        shown want;
    } rows[] = {
        {"interval 10",
         10,
         "(D (txt,text,one))(D (txt,text,two))(D (txt,text,three))",
         {{6, "one"}, {22, "two"}, {38, "three"}}},
        {"the first lasts 100",
         10,
         "(D (txt,text,one)(x,duration,100))(D (txt,text,two))(D (txt,text,three))",
         {{6, "one"}, {112, "two"}, {128, "three"}}},
        {"the second lasts 3",
         10,
         "(D (txt,text,one))(D (txt,text,two)(x,duration,3))(D (txt,text,three))",
         {{6, "one"}, {22, "two"}, {31, "three"}}},
        {"interval 1",
         1,
         "(D (txt,text,one))(D (txt,text,two))(D (txt,text,three))",
         {{6, "one"}, {13, "two"}, {20, "three"}}},
        {"a missing design waits a whole interval", 10, "(Nowhere)(D (txt,text,one))", {{16, "one"}}},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            p.flipInterval = row.interval;
            with_actions = true;
            delayed.clear();
            start(scroll_mode::flipping, row.list);
            shown seen;
            for (int field = 1; field <= 140 && seen.size() < row.want.size(); ++field) {
                group.scroll(1);
                group.processField(true);
                BOOST_REQUIRE_LE(group.elements().size(), 1u);
                if (group.elements().empty()) continue;
                const Element& e = *group.elements().back();
                if (seen.empty() || seen.back().second != shown_text(e)) seen.emplace_back(field, shown_text(e));
                BOOST_CHECK(nuvhost::position_of(e.container.id()) == (std::vector<float>{0, 0, 0}));
            }
            BOOST_CHECK(seen == row.want);
            BOOST_CHECK(nuvhost::position_of(group.container().id()) == (std::vector<float>{0, 0, 0}));
            BOOST_CHECK(delayed.empty());
            for (const auto& idle : cache) BOOST_CHECK(!nuvhost::is_active(idle.second->container.id()));
            group.clear();
        }
    }
}

// An element's on-inside commands go out when the group next tries to start an element, once,
// even when that start fails; an idle copy taken from the cache starts with no commands of its
// own, even when it went back with some unsent.
BOOST_AUTO_TEST_CASE(on_inside_commands_go_out_once_at_the_next_start) {
    p.flipInterval = 1;
    const auto sent = [] {
        std::size_t n = 0;
        for (const std::string& c : nuvhost::the_record().commands) n += c == "CMD" ? 1 : 0;
        return n;
    };
    start(scroll_mode::flipping, "(D (txt,text,a)(x,onInside,CMD))(Nowhere)(D (txt,text,b))(D (txt,text,c))");
    fields(7);
    BOOST_CHECK_EQUAL(sent(), 0u);
    fields(1);  // the start of "Nowhere" fails
    BOOST_CHECK_EQUAL(sent(), 1u);
    fields(1);  // "b" starts
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::element_started);
    BOOST_CHECK_EQUAL(sent(), 1u);
    fields(12);  // "c" is shown
    BOOST_REQUIRE(!group.elements().empty());
    BOOST_CHECK_EQUAL(shown_text(*group.elements().back()), "c");
    BOOST_CHECK_EQUAL(sent(), 1u);

    // "a" is cleared away with its command unsent; its copy, the only idle one, is reused by "b".
    cache.clear();
    start(scroll_mode::flipping, "(D (txt,text,a)(x,onInside,CMD))(D (txt,text,b))(D (txt,text,c))");
    fields(6);
    group.clear();
    BOOST_REQUIRE_EQUAL(cache.size(), 1u);
    group.set_flip_counter(999999);
    fields(6);
    BOOST_REQUIRE_EQUAL(shown_text(*group.elements().back()), "b");
    fields(2);  // "c" starts
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::element_started);
    BOOST_CHECK_EQUAL(sent(), 1u);
}

// An element's exit commands go out when it retires past the exit border, not when it is cleared
// away; a group made anew drops its elements as they are, shown, and hands nothing back.
BOOST_AUTO_TEST_CASE(exit_commands_go_out_only_at_retirement) {
    const auto said = [] {
        std::size_t n = 0;
        for (const std::string& c : nuvhost::the_record().commands) n += c == "BYE" ? 1 : 0;
        return n;
    };
    start(scroll_mode::scrolling, "(D (txt,text,one)(x,onExit,BYE))");
    fields(8);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    run(304);  // the far edge at 360 reaches -250 in field 305
    BOOST_CHECK_EQUAL(said(), 0u);
    run(1);
    BOOST_CHECK(group.elements().empty());
    BOOST_CHECK_EQUAL(said(), 1u);

    start(scroll_mode::scrolling, "(D (txt,text,two)(x,onExit,BYE))");
    fields(8);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    const int shown = group.elements().front()->container.id();
    group.clear();
    BOOST_CHECK_EQUAL(said(), 1u);
    BOOST_CHECK(!nuvhost::is_active(shown));

    start(scroll_mode::scrolling, "(D (txt,text,three)(x,onExit,BYE))");
    fields(8);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    const int kept = group.elements().front()->container.id();
    const std::size_t idle = cache.size();
    group.init(*this);
    BOOST_CHECK(group.elements().empty());
    BOOST_CHECK_EQUAL(cache.size(), idle);
    BOOST_CHECK(nuvhost::is_active(kept));
    BOOST_CHECK_EQUAL(said(), 1u);
}

// Fields in which the group is not fed retire what has to go but start nothing, and do not count
// towards the next flip.
BOOST_AUTO_TEST_CASE(a_flipping_group_counts_only_the_fields_it_is_fed) {
    p.flipInterval = 10;
    start(scroll_mode::flipping, "(D (txt,text,one))(D (txt,text,two))");
    fields(7);  // "one" is shown in the sixth field
    fields(23, false);
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
    fields(9);
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
    fields(1);  // the tenth fed field
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::element_started);
    fields(5);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    BOOST_CHECK_EQUAL(shown_text(*group.elements().front()), "two");
}

// An element's own spacing and padding, from its triples, take the place of the parameters'.
BOOST_AUTO_TEST_CASE(an_elements_own_spacing_and_padding_place_it) {
    text_design();
    p.minSpacing = 0;
    p.padding = 10;
    start(scroll_mode::scrolling, "(T (txt,text,hello)(x,minSpacing,300)(x,padding,7))");
    fields(8);
    BOOST_REQUIRE_EQUAL(group.elements().size(), 1u);
    BOOST_CHECK_EQUAL(group.elements().front()->farX, 260 + 2 * 50 + 7);
    BOOST_CHECK_EQUAL(group.insertPoint().x, 260 + 300);
}

// At most one element comes inside per move: two that reach the entry border together (here two
// empty texts, which measure nothing) pass in consecutive fields.
BOOST_AUTO_TEST_CASE(one_element_comes_inside_per_field) {
    text_design();
    p.padding = 0;
    with_actions = true;
    start(scroll_mode::scrolling, "(T)(T)");
    fields(14);  // both placed, their far edges at the insertion point 260
    BOOST_REQUIRE_EQUAL(group.elements().size(), 2u);
    BOOST_REQUIRE_EQUAL(delayed.size(), 2u);
    run(4);
    BOOST_CHECK(inside.empty());
    run(1);  // 260 - 10 = 250: both are inside the 500-wide region
    BOOST_REQUIRE_EQUAL(inside.size(), 1u);
    BOOST_CHECK(inside[0] == group.elements()[0]);
    run(1);
    BOOST_REQUIRE_EQUAL(inside.size(), 2u);
    BOOST_CHECK(inside[1] == group.elements()[1]);
}

// At speed 0 nothing moves: after the first element no other starts, none comes inside or retires.
BOOST_AUTO_TEST_CASE(at_speed_zero_the_first_element_stays_alone) {
    p.speed = 0;
    with_actions = true;
    start(scroll_mode::scrolling, "(D (txt,text,one))");
    BOOST_CHECK_EQUAL(group.insertPoint().x, 250);
    for (int field = 0; field < 200; ++field) {
        group.scroll(1);
        group.processField(true);
    }
    BOOST_CHECK_EQUAL(group.elements().size(), 1u);
    BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
    BOOST_CHECK_EQUAL(group.insertPoint().x, 250 + 100);
    BOOST_CHECK(inside.empty());
    BOOST_CHECK(nuvhost::position_of(group.container().id()) == (std::vector<float>{0, 0, 0}));
}

// A header without a design leaves a gap of fifty fields' travel, in the direction the insertion
// point advances.
BOOST_AUTO_TEST_CASE(a_missing_design_leaves_its_gap_in_each_direction) {
    const struct {
        int direction;
        float x, y;  // the insertion point after the gap
    } rows[] = {{0, 260 + 100, 0}, {1, -260 - 100, 0}, {2, 0, -60 - 100}, {3, 0, 60 + 100}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("direction " << row.direction) {
            p.direction = row.direction;
            start(scroll_mode::scrolling, "(Nowhere (txt,text,x))");
            fields(1);
            BOOST_CHECK_EQUAL(group.state(), ScrollGroup::idle);
            BOOST_CHECK_EQUAL(group.insertPoint().x, row.x);
            BOOST_CHECK_EQUAL(group.insertPoint().y, row.y);
        }
    }
}

// A group asks the host for its font code when it is made, with a command that expects no reply,
// and keeps "DEFAULT" when the host answers so: its texts then go to the host as Latin-1. The
// stand-in answers such commands only when told to.
BOOST_AUTO_TEST_CASE(a_group_asks_the_font_code_when_made_and_keeps_a_default_answer) {
    const std::string query = "0 MAIN*CONFIGURATION*FONT_CODE GET";
    const struct {
        const char* name;
        bool answers;       // the host answers commands that expect no reply
        const char* reply;  // its answer to the query, none when null
        bool font_default;
        std::string shown;
    } cases[] = {
        {"a host with no answer to the query", true, nullptr, false, "caf\xc3\xa9"},
        {"a host that does not answer such commands", false, "DEFAULT", false, "caf\xc3\xa9"},
        {"a host that answers DEFAULT", true, "DEFAULT", true, "caf\xe9"},
        {"a host that answers UTF_8", true, "UTF_8", false, "caf\xc3\xa9"},
    };
    p.mode = scroll_mode::flipping;
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            nuvhost::answer_fire_and_forget(c.answers);
            if (c.reply != nullptr) nuvhost::set_reply(query, c.reply);
            nuvhost::the_record().commands.clear();
            ScrollGroup made;
            BOOST_TEST(nuvhost::the_record().commands == std::vector<std::string>{query});
            BOOST_TEST(made.host_font_default() == c.font_default);
            src = make_element_source("(D (txt,text,caf\xc3\xa9))");
            made.init(*this);
            for (int i = 0; i < 6; ++i) made.processField(true);
            BOOST_REQUIRE_EQUAL(made.elements().size(), 1u);
            BOOST_TEST(shown_text(*made.elements().front()) == c.shown);
        }
    }
    nuvhost::answer_fire_and_forget(false);
}

BOOST_AUTO_TEST_SUITE_END()
