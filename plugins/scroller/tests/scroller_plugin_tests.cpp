#include "design_scene.hpp"
#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "support/captured_stream.hpp"

#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The loaded Scroller and a scene: "TICKER" (the plug-in's container) and "Designs" with the
// design "DESIGN_news_X2" holding a text part "txt".
struct plugin_fixture : design_scene {
    int ticker;

    plugin_fixture() : design_scene("DESIGN_news_X2") {
        std::string error;
        BOOST_REQUIRE_EQUAL(nuvhost::load_plugin(SCROLLER_PLUGIN, &error), "Scroller");
        ticker = nuvhost::add_container(scene, "TICKER");
        nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
        nuvhost::set_on_air(false);
    }
    ~plugin_fixture() { nuvhost::reset(); }

    int create(std::map<std::string, std::string> parameters) {
        const int instance = nuvhost::create_instance("Scroller", ticker, parameters);
        BOOST_REQUIRE(instance >= 0);
        return instance;
    }
    std::vector<int> groups() {
        std::vector<int> found;
        for (int c : nuvhost::children_of(ticker))
            if (nuvhost::name_of(c) == "SrcGrp") found.push_back(c);
        return found;
    }
    // The texts of the active copies in the groups.
    std::vector<std::string> shown() {
        std::vector<std::string> texts;
        for (int group : groups())
            for (int copy : nuvhost::children_of(group))
                if (nuvhost::is_active(copy))
                    for (int part : nuvhost::children_of(copy))
                        texts.push_back(nuvhost::text_field(nuvhost::geometry_of(part), "text"));
        return texts;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scroller_plugin, plugin_fixture)

BOOST_AUTO_TEST_CASE(reinitialisation_makes_two_groups_a_cache_and_preloaded_copies) {
    create({{"source", "(DESIGN_news_X2 (txt,text,hello))"}});
    std::vector<int> children = nuvhost::children_of(ticker);
    BOOST_CHECK_EQUAL(children.size(), 3u);
    BOOST_CHECK_EQUAL(groups().size(), 2u);
    BOOST_CHECK(std::any_of(children.begin(), children.end(),
                            [](int c) { return nuvhost::name_of(c) == "cache" && !nuvhost::is_active(c); }));
    // The two preloaded copies lie inactive in the current group.
    std::size_t copies = 0;
    for (int g : groups()) copies += nuvhost::children_of(g).size();
    BOOST_CHECK_EQUAL(copies, 2u);
    BOOST_CHECK(shown().empty());
    BOOST_CHECK(nuvhost::the_record().errors.empty());
}

BOOST_AUTO_TEST_CASE(a_flipping_scroller_shows_its_elements_in_turn) {
    create({{"source", "(DESIGN_news_X2 (txt,text,one))(DESIGN_news_X2 (txt,text,two))"},
            {"mode", "Flipping"},
            {"flipInterval", "3"},
            {"active", "1"}});
    nuvhost::step_fields(6);
    BOOST_CHECK(shown() == std::vector<std::string>{"one"});
    nuvhost::step_fields(3 + 6);
    BOOST_CHECK(shown() == std::vector<std::string>{"two"});
    nuvhost::step_fields(3 + 6);
    BOOST_CHECK(shown() == std::vector<std::string>{"one"});
}

BOOST_AUTO_TEST_CASE(a_scrolling_scroller_moves_its_group_every_field) {
    create({{"source", "(DESIGN_news_X2 (txt,text,hello))"}, {"speed", "4"}, {"active", "1"}});
    nuvhost::step_fields(10);
    BOOST_CHECK(!shown().empty());
    bool moved = false;
    for (int g : groups()) moved = moved || nuvhost::position_of(g).at(0) == -40;
    BOOST_CHECK(moved);
}

BOOST_AUTO_TEST_CASE(the_trigger_activates_the_scroller_when_an_element_is_at_hand) {
    const int instance = create({{"source", "(DESIGN_news_X2 (txt,text,hello))"}});
    BOOST_CHECK(nuvhost::press(instance, 4));
    nuvhost::step_fields(1);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 1);
}

BOOST_AUTO_TEST_CASE(a_missing_source_is_logged_when_it_goes_missing_not_in_every_field) {
    const captured_stream log(std::clog);
    const int instance = create({{"active", "1"}, {"preload_cache", "0"}});
    nuvhost::step_fields(3);
    const std::string once = log.text();
    // A source for a while, then none again: one more line.
    nuvhost::set_parameter(instance, "source", "(DESIGN_news_X2)");
    nuvhost::press(instance, 3);
    nuvhost::step_fields(2);
    nuvhost::set_parameter(instance, "source", "");
    nuvhost::press(instance, 3);
    nuvhost::step_fields(3);
    BOOST_CHECK_EQUAL(once, "scroller: No element source.\n");
    BOOST_CHECK_EQUAL(log.text(), "scroller: No element source.\nscroller: No element source.\n");
}

// A container the host gives no name is no design and no part, but what lies below it is: the
// design scan finds the design inside it, the part collection the part inside it.
BOOST_AUTO_TEST_CASE(nameless_containers_are_passed_over_in_the_design_scan_and_the_part_collection) {
    const int wrapper = nuvhost::add_container(designs, "");
    nuvhost::make_nameless(wrapper);
    const int inner = nuvhost::add_container(wrapper, "DESIGN_inner_X1");
    const float box[6] = {0, 0, 0, 100, 20, 0};
    nuvhost::set_bounding_box(inner, box);
    const int frame = nuvhost::add_container(inner, "");
    nuvhost::make_nameless(frame);
    nuvhost::add_geometry(nuvhost::add_container(frame, "label"), "Text");

    create({{"source", "(DESIGN_inner_X1 (label,text,found))"}, {"mode", "Flipping"}, {"active", "1"}});
    BOOST_CHECK(nuvhost::the_record().errors.empty());
    // The one preloaded copy of the inner design lies inactive in the current group.
    std::size_t preloaded = 0;
    for (int copy : nuvhost::children_of(groups().at(0)))
        if (nuvhost::name_of(copy) == "DESIGN_inner_X1" && !nuvhost::is_active(copy)) ++preloaded;
    BOOST_CHECK_EQUAL(preloaded, 1u);

    nuvhost::step_fields(8);
    BOOST_CHECK(nuvhost::the_record().errors.empty());
    std::vector<std::string> labels;
    for (int group : groups())
        for (int copy : nuvhost::children_of(group))
            if (nuvhost::is_active(copy))
                for (int part : nuvhost::children_of(copy))
                    for (int label : nuvhost::children_of(part))
                        labels.push_back(nuvhost::text_field(nuvhost::geometry_of(label), "text"));
    BOOST_CHECK(labels == std::vector<std::string>{"found"});
}

BOOST_AUTO_TEST_CASE(failures_stay_behind_the_entry_points) {
    const int instance = create({{"source", "(DESIGN_news_X2)"}});
    // The plug-in's own container without a name fails re-initialisation: the text reaches the
    // host's error messages and the entry point returns.
    nuvhost::make_nameless(ticker);
    nuvhost::the_record().errors.clear();
    BOOST_CHECK(nuvhost::press(instance, 1));
    BOOST_CHECK_EQUAL(nuvhost::the_record().errors.size(), 1u);
    BOOST_CHECK(nuvhost::cleanup(instance));
    nuvhost::step_fields(1);  // no instance in the block any more
}

// The design map made at re-initialisation: designs (by the DESIGN prefix or the plug-in's own
// name with "_DESIGN") with their preloaded copies, holders of materials, images and targets, and
// nothing from inside a scroll group.
BOOST_AUTO_TEST_CASE(the_preload_scan_fills_the_design_map_and_the_cache) {
    const float box[6] = {0, 0, 0, 100, 20, 0};
    std::map<std::string, int> made;
    for (const char* name :
         {"DESIGN_plain", "TICKER_DESIGN_own_X2", "MATERIAL_red", "IMAGE_logo", "TARGET_left", "Other"})
        nuvhost::set_bounding_box(made[name] = nuvhost::add_container(designs, name), box);
    const int hiddenGroup = nuvhost::add_container(scene, "SrcGrp");
    nuvhost::set_bounding_box(made["DESIGN_hidden_X3"] = nuvhost::add_container(hiddenGroup, "DESIGN_hidden_X3"), box);

    create({{"source", "(DESIGN_news_X2)"}});
    std::map<std::string, int> preloaded;
    for (int copy : nuvhost::children_of(groups().at(0))) ++preloaded[nuvhost::name_of(copy)];
    const std::map<std::string, int> want{{"DESIGN_news_X2", 2}, {"TICKER_DESIGN_own_X2", 2}};
    BOOST_CHECK(preloaded == want);

    // Each row's Scroller scans the scene, then every container above is renamed: a header the
    // scan entered in the design map is still copied, one left to the host's lookup by name is not
    // found any more and leaves a gap.
    const struct {
        const char* header;
        bool inMap;
    } rows[] = {{"DESIGN_plain", true}, {"MATERIAL_red", true}, {"IMAGE_logo", true},
                {"TARGET_left", true},  {"Other", false},       {"DESIGN_hidden_X3", false}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.header) {
            nuvhost::the_record().errors.clear();
            const int owner = nuvhost::add_container(scene, std::string("T_") + row.header);
            const int instance = nuvhost::create_instance(
                "Scroller", owner,
                {{"source", std::string("(") + row.header + ")"}, {"mode", "Flipping"}, {"active", "1"}});
            BOOST_REQUIRE_GE(instance, 0);
            for (const auto& m : made) _api__container_set_name(m.second, ("gone_" + m.first).c_str());
            nuvhost::step_fields(2);
            const bool gap = !nuvhost::the_record().errors.empty();
            BOOST_CHECK_EQUAL(!gap, row.inMap);
            for (const auto& m : made) _api__container_set_name(m.second, m.first.c_str());
            nuvhost::cleanup(instance);
            _api__container_delete_under(owner);
        }
    }
}

// A design looked up in the scene is asked for once: a failed lookup is kept too, so a design
// added later is found only after re-initialisation.
BOOST_AUTO_TEST_CASE(a_design_is_asked_of_the_host_once_until_reinitialisation) {
    const int instance = create(
        {{"source", "(Late)"}, {"mode", "Flipping"}, {"flipInterval", "2"}, {"active", "1"}, {"preload_cache", "0"}});
    nuvhost::step_fields(1);
    BOOST_REQUIRE_EQUAL(nuvhost::the_record().errors.size(), 1u);
    BOOST_CHECK_EQUAL(nuvhost::the_record().errors[0], "  couldn't find template geom named 'Late'");
    const int late = nuvhost::add_container(designs, "Late");
    nuvhost::add_geometry(nuvhost::add_container(late, "txt"), "Text");
    nuvhost::step_fields(3);
    BOOST_CHECK_EQUAL(nuvhost::the_record().errors.size(), 2u);
    nuvhost::press(instance, 1);
    nuvhost::the_record().errors.clear();
    nuvhost::step_fields(8);
    BOOST_CHECK(nuvhost::the_record().errors.empty());
    BOOST_CHECK_EQUAL(shown().size(), 1u);
}

// The group moves once for each field whose retrace counter differs from the last one seen,
// however far the counter moved.
BOOST_AUTO_TEST_CASE(the_group_moves_once_per_new_retrace_count) {
    const struct {
        const char* name;
        std::vector<int> counters;
        int moves;
    } rows[] = {{"consecutive", {1, 2, 3}, 3},
                {"a jump counts as one field", {1, 11, 40}, 3},
                {"a repeated count moves nothing", {1, 1, 1}, 1},
                {"a count going back moves", {5, 3}, 2}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const int owner = nuvhost::add_container(scene, row.name);
            const int instance = nuvhost::create_instance(
                "Scroller", owner, {{"source", "(DESIGN_news_X2 (txt,text,x))"}, {"speed", "4"}, {"active", "1"}});
            BOOST_REQUIRE_GE(instance, 0);
            int group = -1;
            for (int c : nuvhost::children_of(owner))
                if (nuvhost::name_of(c) == "SrcGrp" && group < 0) group = c;
            for (int counter : row.counters) {
                nuvhost::set_retrace_counter(counter - 1);
                nuvhost::step_fields(1);
            }
            BOOST_CHECK_EQUAL(nuvhost::position_of(group).at(0), -4.f * static_cast<float>(row.moves));
            nuvhost::cleanup(instance);
        }
    }
}

// The trigger, while the Scroller is not active: with an element at hand it activates the
// Scroller or starts the named director instead; it looks for an element in two fields at most.
BOOST_AUTO_TEST_CASE(the_trigger_starts_the_director_or_activates_and_tries_twice) {
    const struct {
        const char* name;
        const char* source;
        const char* director;
        int active;
        bool started;
    } rows[] = {{"no director: the Scroller is activated", "(DESIGN_news_X2)", "", 1, false},
                {"a director is started instead", "(DESIGN_news_X2)", "Intro", 0, true},
                {"no element at hand: nothing", "()", "Intro", 0, false}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            nuvhost::the_record().commands.clear();
            const int instance = nuvhost::create_instance("Scroller", nuvhost::add_container(scene, row.name),
                                                          {{"source", row.source}, {"trigger_director", row.director}});
            BOOST_REQUIRE_GE(instance, 0);
            nuvhost::press(instance, 4);
            nuvhost::step_fields(3);
            BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), row.active);
            const std::vector<std::string>& commands = nuvhost::the_record().commands;
            const bool started = std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
                return c.size() > 21 && c.compare(0, 3, "0 #") == 0 &&
                       c.find("*STAGE*DIRECTOR*Intro START") != std::string::npos;
            });
            BOOST_CHECK_EQUAL(started, row.started);
            nuvhost::cleanup(instance);
        }
    }

    // Two fields without an element use the trigger up; an element that comes later does not fire
    // it, a new press does.
    const int instance = create({{"source", "()"}});
    nuvhost::press(instance, 4);
    nuvhost::step_fields(2);
    nuvhost::set_parameter(instance, "source", "(DESIGN_news_X2)");
    nuvhost::press(instance, 3);  // Soft Init takes the new source
    nuvhost::step_fields(3);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 0);
    nuvhost::press(instance, 4);
    nuvhost::step_fields(1);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 1);
}

// The region's outline: six small rectangles at its corners and edges, only off air and with
// "showBounds" on.
BOOST_AUTO_TEST_CASE(the_outline_is_built_off_air_with_show_bounds) {
    const struct {
        bool onAir;
        const char* showBounds;
        std::size_t meshes;
    } rows[] = {{false, "1", 6}, {true, "1", 0}, {false, "0", 0}};
    const int instance = create({{"width", "100"}, {"height", "50"}});
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("on air " << row.onAir << ", showBounds " << row.showBounds) {
            nuvhost::the_record().geometries.clear();
            nuvhost::set_on_air(row.onAir);
            nuvhost::set_parameter(instance, "showBounds", row.showBounds);
            BOOST_REQUIRE(nuvhost::new_geometry(instance));
            BOOST_REQUIRE_EQUAL(nuvhost::the_record().geometries.size(), 1u);
            const nuvhost::geometry_record& g = nuvhost::the_record().geometries[0];
            BOOST_CHECK_EQUAL(g.name, "Scoller_Area");
            BOOST_CHECK(g.ended);
            BOOST_CHECK_EQUAL(g.meshes.size(), row.meshes);
            BOOST_REQUIRE_EQUAL(g.vertices.size(), 4 * row.meshes);
            if (row.meshes == 0) continue;
            // The top left corner piece and the bottom right one.
            const std::vector<std::vector<float>> corners{{-50, 25, 0}, {-50, 23, 0}, {-40, 25, 0}, {-40, 23, 0}};
            BOOST_CHECK(std::vector<std::vector<float>>(g.vertices.begin(), g.vertices.begin() + 4) == corners);
            const std::vector<std::vector<float>> last{{40, -23, 0}, {40, -25, 0}, {50, -23, 0}, {50, -25, 0}};
            BOOST_CHECK(std::vector<std::vector<float>>(g.vertices.end() - 4, g.vertices.end()) == last);
        }
    }
}

BOOST_AUTO_TEST_CASE(gui_status_shows_the_advanced_parameters_as_asked) {
    const int instance = create({});
    for (const char* show : {"1", "0"}) {
        BOOST_TEST_CONTEXT("show_advanced " << show) {
            nuvhost::the_record().editor.clear();
            nuvhost::set_parameter(instance, "show_advanced", show);
            BOOST_REQUIRE(nuvhost::gui_status(instance));
            std::vector<std::string> want;
            for (const char* name : {"layer", "mode", "direction", "height", "minSpacing", "flipInterval",
                                     "preload_cache", "trigger_director"})
                want.push_back(std::string("show ") + name + " " + show);
            BOOST_CHECK(nuvhost::the_record().editor == want);
        }
    }
}

// The groups swap roles when the current one has moved 900000 units (the interval every
// re-initialisation sets); new elements then go into the other group. When the other group still
// holds an element at that moment (here one far wider than the region), the swap waits, and that
// is reported once, in the log and in the "shouldRetireError" field.
BOOST_AUTO_TEST_CASE(the_groups_swap_and_a_blocked_swap_is_reported_once) {
    const captured_stream log(std::clog);
    // Elements 2000 wide at 100 a field: the group is idle (ready) between them.
    const int wideDesign = nuvhost::add_container(designs, "DESIGN_wide");
    const float wideBox[6] = {0, 0, 0, 2000, 20, 0};
    nuvhost::set_bounding_box(wideDesign, wideBox);
    create({{"source", "(DESIGN_wide)"}, {"speed", "100"}, {"active", "1"}, {"preload_cache", "0"}});
    const std::vector<int> g = groups();
    BOOST_REQUIRE_EQUAL(g.size(), 2u);
    const auto activeIn = [](int group) {
        std::size_t n = 0;
        for (int c : nuvhost::children_of(group)) n += nuvhost::is_active(c) ? 1 : 0;
        return n;
    };
    nuvhost::step_fields(8990);
    BOOST_CHECK(activeIn(g[0]) > 0);
    BOOST_CHECK_EQUAL(activeIn(g[1]), 0u);
    nuvhost::step_fields(40);
    BOOST_CHECK(activeIn(g[1]) > 0);

    // A design 3,000,000 units wide outlives the next 9000 fields in the group it leaves.
    const int huge = nuvhost::add_container(designs, "DESIGN_huge");
    const float box[6] = {0, 0, 0, 3000000, 20, 0};
    nuvhost::set_bounding_box(huge, box);
    const int owner = nuvhost::add_container(scene, "WIDE");
    const int wide = nuvhost::create_instance(
        "Scroller", owner, {{"source", "(DESIGN_huge)"}, {"speed", "100"}, {"active", "1"}, {"preload_cache", "0"}});
    BOOST_REQUIRE_GE(wide, 0);
    nuvhost::step_fields(18100);
    const std::string message = "should retire but other group is not empty\n";
    BOOST_CHECK_EQUAL(log.count(message), 1);
    BOOST_CHECK_EQUAL(nuvhost::text_field(wide, "shouldRetireError"), message);
}

BOOST_AUTO_TEST_SUITE_END()
