#include "cue_design.hpp"
#include "design_scene.hpp"
#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "support/captured_stream.hpp"

#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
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
    std::vector<int> groups() { return groups_of(ticker); }
    std::vector<int> groups_of(int owner) {
        std::vector<int> found;
        for (int c : nuvhost::children_of(owner))
            if (nuvhost::name_of(c) == "SrcGrp") found.push_back(c);
        return found;
    }
    // The texts of the active copies in the groups.
    std::vector<std::string> shown() { return shown_by(ticker); }
    std::vector<std::string> shown_by(int owner) {
        std::vector<std::string> texts;
        for (int group : groups_of(owner))
            for (int copy : nuvhost::children_of(group))
                if (nuvhost::is_active(copy))
                    for (int part : nuvhost::children_of(copy))
                        texts.push_back(nuvhost::text_field(nuvhost::geometry_of(part), "text"));
        return texts;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scroller_plugin, plugin_fixture)

// What PLUGIN_INIT registered, as the host took it: the plug-in, its seventeen parameters in their
// order with labels, kinds, defaults, limits, choices and hidden flags, the push buttons, the
// information text, and the order of the calls.
BOOST_AUTO_TEST_CASE(the_registration_is_the_scrollers_table) {
    const nuvhost::plugin_class* cls = nuvhost::find_class("Scroller");
    BOOST_REQUIRE(cls);
    BOOST_CHECK_EQUAL(cls->type, 1);
    BOOST_CHECK_EQUAL(cls->folder, "");
    BOOST_CHECK_EQUAL(cls->user_data_size, NUV_SLOT_SIZE);
    BOOST_CHECK_EQUAL(cls->use_lod, 0);

    struct expected {
        const char* name;
        const char* label;
        const char* kind;
        float def, min, max;               // string: a, b in min, max
        const char* charset;               // string only
        std::vector<std::string> choices;  // radio only
        bool hidden;
    };
    const expected rows[] = {
        {"source", "Element source", "string", 0, 64, 2048, "", {}, false},
        {"show_advanced", "Show advanced", "bool", 0, 0, 0, "", {}, false},
        {"layer", "Layer", "string", 0, 64, 2048, "", {}, false},
        {"mode", "Mode", "radio", 0, 0, 0, "", {"Scrolling", "Flipping"}, false},
        {"direction", "Direction", "radio", 0, 0, 0, "", {"Left", "Right", "Up", "Down"}, false},
        {"width", "Scroll region width", "float", 500, 1, 100000, "", {}, false},
        {"height", "Scroll region height", "float", 50, 1, 100000, "", {}, false},
        {"speed", "Scroll speed", "float", 1, 0, 100, "", {}, false},
        {"minSpacing", "Minimum spacing", "float", 0, 0, 100000, "", {}, false},
        {"padding", "Padding", "float", 0, -100000, 100000, "", {}, false},
        {"flipInterval", "Flip interval", "int", 500, 1, 100000, "", {}, false},
        {"shouldRetireInterval", "DEBUG: Should retire interval", "int", -1500, -100000, 0, "", {}, true},
        {"shouldRetireError", "Should retire error string", "string", 0, 64, 2048, "", {}, true},
        {"showBounds", "Show Bounds", "bool", 1, 0, 0, "", {}, false},
        {"active", "Active", "bool", 0, 0, 0, "", {}, false},
        {"preload_cache", "Preload Cache", "bool", 1, 0, 0, "", {}, false},
        {"trigger_director", "Trigger Director", "string", 0, 64, 2048, "A-Za-z0-9", {}, false},
    };
    BOOST_REQUIRE_EQUAL(cls->parameters.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const expected& want = rows[i];
        const nuvhost::registered_parameter& got = cls->parameters[i];
        BOOST_TEST_CONTEXT("parameter " << i + 1 << " " << want.name) {
            BOOST_CHECK_EQUAL(got.name, want.name);
            BOOST_CHECK_EQUAL(got.label, want.label);
            BOOST_CHECK_EQUAL(got.kind, want.kind);
            BOOST_CHECK_EQUAL(got.hidden, want.hidden);
            BOOST_CHECK_EQUAL(got.byte_offset, NUV_SLOT_SIZE * static_cast<int>(i + 1));
            BOOST_CHECK(got.choices == want.choices);
            const std::string kind = want.kind;
            if (kind == "string") {
                BOOST_CHECK_EQUAL(got.default_text, "");
                BOOST_CHECK_EQUAL(got.a, want.min);
                BOOST_CHECK_EQUAL(got.b, want.max);
                BOOST_CHECK_EQUAL(got.charset, want.charset);
            } else if (kind == "float") {
                BOOST_CHECK_EQUAL(std::stof(got.default_text), want.def);
                BOOST_CHECK_EQUAL(got.min, want.min);
                BOOST_CHECK_EQUAL(got.max, want.max);
            } else {
                BOOST_CHECK_EQUAL(std::stoi(got.default_text), static_cast<int>(want.def));
                if (kind == "int") {
                    BOOST_CHECK_EQUAL(got.a, static_cast<int>(want.min));
                    BOOST_CHECK_EQUAL(got.b, static_cast<int>(want.max));
                }
            }
        }
    }

    // A new instance's block holds those defaults where the Scroller reads them.
    const int instance = create({});
    BOOST_CHECK_EQUAL(nuvhost::float_field(instance, "width"), 500.f);
    BOOST_CHECK_EQUAL(nuvhost::float_field(instance, "height"), 50.f);
    BOOST_CHECK_EQUAL(nuvhost::float_field(instance, "speed"), 1.f);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "flipInterval"), 500);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "showBounds"), 1);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "preload_cache"), 1);
    // Re-initialisation, which creation runs, has written its retire interval.
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "shouldRetireInterval"), -900000);

    const std::vector<std::tuple<std::string, std::string, int>> buttons{{"reinitialize", "Reinitialize", 1},
                                                                         {"clear", "Clear", 2},
                                                                         {"softInit", "Soft Init", 3},
                                                                         {"trigger", "Trigger", 4}};
    BOOST_REQUIRE_EQUAL(cls->buttons.size(), buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        BOOST_CHECK_EQUAL(cls->buttons[i].name, std::get<0>(buttons[i]));
        BOOST_CHECK_EQUAL(cls->buttons[i].label, std::get<1>(buttons[i]));
        BOOST_CHECK_EQUAL(cls->buttons[i].id, std::get<2>(buttons[i]));
    }

    const std::string lines =
        "Scroller 1.6\n"
        "Mode: Select flipping or scrolling elements.\n"
        "Direction: Scrolling direction.\n"
        "Scroll region width: In scrolling mode, the width of the area to\n"
        "    maintain the illusion of uninterrupted scrolling elements.\n"
        "Scroll speed: In scrolling mode, the speed to scroll.\n"
        "Minimum spacing: The minimum spacing between scrolling elements.\n"
        "Padding: The amount of spacing to add to each scrolling element.\n"
        "Flip interval: In flipping mode, the number of frames to wait\n"
        "    between each time the element flips.\n"
        "Show Bounds: Visualize the Scroll region for testing.\n"
        "Active: Scroller will run while active.\n"
        "Preload Cache: Use this on machines without ring-buffer to move\n"
        "    all spike-load related to element creation to the initialization\n"
        "    phase.  Designs named DESIGN_whatever_Xnnn will get nnn\n"
        "    (where nnn is a integer) precreated instances.\n"
        "Trigger Director: Director to be triggered when the Trigger button\n"
        "    is pressed.\n"
        "Reinitialize: Clear current element cache and then perform\n"
        "    initialization\n"
        "Clear: Empty the current on-screen contents of the scroller.\n"
        "Trigger: Triggers the director named in the Trigger Director field\n"
        "    provided that there are elements in queue to be scrolled in.\n"
        "    If no director is specified then the scroller is activated.\n"
        "\n";
    BOOST_REQUIRE_EQUAL(cls->info.size(), 1u);
    const std::string info = cls->info.at("info");
    BOOST_CHECK_EQUAL(info.substr(0, lines.size()), lines);
    // Then one identification line.
    BOOST_REQUIRE(info.size() > lines.size() + 1);
    BOOST_CHECK_EQUAL(info.back(), '\n');
    BOOST_CHECK_EQUAL(info.find('\n', lines.size()), info.size() - 1);

    // The calls in order: the plug-in, its type, the user data, each parameter with the hidden
    // ones followed at once by their hiding, the buttons, the information text, LOD last.
    std::vector<std::string> calls;
    for (const std::string& line : nuvhost::the_record().journal) {
        if (line.compare(0, 2, "ko") != 0) continue;
        const std::string call = line.substr(0, line.find(' '));
        const bool named = call.compare(0, 19, "koRegisterParameter") == 0 || call == "koRegisterPlugin";
        calls.push_back(named ? line.substr(0, line.find(' ', call.size() + 1)) : call);
    }
    const std::vector<std::string> order{"koRegisterPlugin Scroller",
                                         "koRegisterPluginType",
                                         "koRegisterUserData",
                                         "koRegisterParameterString source",
                                         "koRegisterParameterBool show_advanced",
                                         "koRegisterParameterString layer",
                                         "koRegisterParameterRadio mode",
                                         "koRegisterParameterRadio direction",
                                         "koRegisterParameterFloat width",
                                         "koRegisterParameterFloat height",
                                         "koRegisterParameterFloat speed",
                                         "koRegisterParameterFloat minSpacing",
                                         "koRegisterParameterFloat padding",
                                         "koRegisterParameterInt flipInterval",
                                         "koRegisterParameterInt shouldRetireInterval",
                                         "koHideParameter",
                                         "koRegisterParameterString shouldRetireError",
                                         "koHideParameter",
                                         "koRegisterParameterBool showBounds",
                                         "koRegisterParameterBool active",
                                         "koRegisterParameterBool preload_cache",
                                         "koRegisterParameterString trigger_director",
                                         "koRegisterPushButton",
                                         "koRegisterPushButton",
                                         "koRegisterPushButton",
                                         "koRegisterPushButton",
                                         "koRegisterInfoText",
                                         "koRegisterUseLOD"};
    BOOST_CHECK(calls == order);
}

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

// The "direction" parameter decides where elements enter and where the groups go; each element
// starts where the one before it ends, as the host measures it by its text: 10 units a
// character across, 20 units a line high.
BOOST_AUTO_TEST_CASE(elements_follow_each_other_by_their_measured_size_in_each_direction) {
    const int text_design = nuvhost::add_container(designs, "DESIGN_text");
    nuvhost::add_geometry(nuvhost::add_container(text_design, "txt"), "Text");
    const struct {
        const char* direction;
        bool vertical;
        float starts[3];  // "hello", "hi", "abc"
        float moved;      // the group's position along the axis after 41 fields
    } rows[] = {{"Left", false, {260, 310, 330}, -82},
                {"Right", false, {-260, -310, -330}, 82},
                {"Up", true, {-35, -55, -75}, 82},
                {"Down", true, {35, 55, 75}, -82}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.direction) {
            const int owner = nuvhost::add_container(scene, row.direction);
            const int instance = nuvhost::create_instance(
                "Scroller", owner,
                {{"source", "(DESIGN_text (txt,text,hello))(DESIGN_text (txt,text,hi))(DESIGN_text (txt,text,abc))"},
                 {"direction", row.direction},
                 {"speed", "2"},
                 {"preload_cache", "0"},
                 {"active", "1"}});
            BOOST_REQUIRE_GE(instance, 0);
            // Where each text is first seen: a copy stays where it started, the group moves.
            std::map<std::string, std::vector<float>> starts;
            std::vector<float> moved;
            for (int field = 0; field < 41; ++field) {
                nuvhost::step_fields(1);
                for (int group : nuvhost::children_of(owner)) {
                    if (nuvhost::name_of(group) != "SrcGrp" || nuvhost::children_of(group).empty()) continue;
                    moved = nuvhost::position_of(group);
                    for (int copy : nuvhost::children_of(group))
                        if (nuvhost::is_active(copy))
                            starts.emplace(
                                nuvhost::text_field(nuvhost::geometry_of(nuvhost::children_of(copy).at(0)), "text"),
                                nuvhost::position_of(copy));
                }
            }
            starts.erase("");  // a fresh copy before its text is set
            BOOST_REQUIRE_EQUAL(starts.size(), 3u);
            const int axis = row.vertical ? 1 : 0;
            BOOST_CHECK_EQUAL(starts["hello"].at(axis), row.starts[0]);
            BOOST_CHECK_EQUAL(starts["hi"].at(axis), row.starts[1]);
            BOOST_CHECK_EQUAL(starts["abc"].at(axis), row.starts[2]);
            for (const auto& start : starts) BOOST_CHECK_EQUAL(start.second.at(1 - axis), 0.f);
            BOOST_REQUIRE_EQUAL(moved.size(), 3u);
            BOOST_CHECK_EQUAL(moved.at(axis), row.moved);
            BOOST_CHECK_EQUAL(moved.at(1 - axis), 0.f);
            nuvhost::cleanup(instance);
        }
    }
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

// The trigger reads the header of the element at hand and leaves it there: the first element the
// activated Scroller shows is the first of the list.
BOOST_AUTO_TEST_CASE(the_trigger_leaves_the_first_element_of_the_list_for_the_group) {
    const int instance = create({{"source", "(DESIGN_news_X2 (txt,text,one))(DESIGN_news_X2 (txt,text,two))"},
                                 {"mode", "Flipping"},
                                 {"flipInterval", "3"}});
    nuvhost::press(instance, 4);
    nuvhost::step_fields(6);
    BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 1);
    BOOST_CHECK(shown() == std::vector<std::string>{"one"});
    nuvhost::step_fields(9);
    BOOST_CHECK(shown() == std::vector<std::string>{"two"});
}

// Every running field without a source says so; a field with a source, or one the retrace
// counter has not moved on to, says nothing.
BOOST_AUTO_TEST_CASE(a_missing_source_is_logged_in_every_running_field) {
    const captured_stream log(std::clog);
    const std::string line = "scroller: No element source.\n";
    const int instance = create({{"active", "1"}, {"preload_cache", "0"}});
    nuvhost::step_fields(3);
    BOOST_CHECK_EQUAL(log.text(), line + line + line);
    nuvhost::set_parameter(instance, "source", "(DESIGN_news_X2)");
    nuvhost::press(instance, 3);
    nuvhost::step_fields(2);
    BOOST_CHECK_EQUAL(log.count(line), 3);
    nuvhost::set_parameter(instance, "source", "");
    nuvhost::press(instance, 3);
    nuvhost::step_fields(4);
    BOOST_CHECK_EQUAL(log.count(line), 7);
    // The same retrace count again: the step does not run.
    int counter = 0;
    _api__kolvane_get_retrace_counter(&counter);
    nuvhost::set_retrace_counter(counter - 1);
    nuvhost::step_fields(1);
    BOOST_CHECK_EQUAL(log.count(line), 7);
    BOOST_CHECK_EQUAL(log.text().size(), 7 * line.size());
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
    const int hidden_group = nuvhost::add_container(scene, "SrcGrp");
    nuvhost::set_bounding_box(made["DESIGN_hidden_X3"] = nuvhost::add_container(hidden_group, "DESIGN_hidden_X3"), box);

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
        bool in_map;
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
            BOOST_CHECK_EQUAL(!gap, row.in_map);
            for (const auto& m : made) _api__container_set_name(m.second, m.first.c_str());
            nuvhost::cleanup(instance);
            _api__container_delete_under(owner);
        }
    }
}

// How many copies of a design are made in advance: the number after the last capital "X" of its
// name, read as C reads an integer, for designs named with the "DESIGN" prefix or the plug-in's
// own name and "_DESIGN" (the plug-in's container is TICKER). Each copy lies inactive in the
// current group, and its geometries have been rebuilt. Without "preload_cache" nothing is copied
// and nothing is remembered.
BOOST_AUTO_TEST_CASE(preloading_reads_the_count_after_the_last_capital_x) {
    const struct {
        const char* name;
        std::size_t copies;
    } rows[] = {{"DESIGN_a_X3", 3},       {"DESIGN_X2_X3", 3},         {"DESIGN_BOX", 0},      {"DESIGN_a_X0", 0},
                {"DESIGN_a_x3", 0},       {"DESIGN_neg_X-2", 0},       {"DESIGN_sign_X+2", 2}, {"DESIGN_blank_X 2", 2},
                {"DESIGN_tail_X2abc", 2}, {"TICKER_DESIGN_own_X2", 2}, {"OTHER_DESIGN_X2", 0}, {"design_lower_X2", 0}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const int made = nuvhost::add_container(designs, row.name);
            nuvhost::add_geometry(nuvhost::add_container(made, "txt"), "Text");
            nuvhost::the_record().journal.clear();
            const int instance = create({});
            std::vector<int> copies;
            for (int copy : nuvhost::children_of(groups().at(0)))
                if (nuvhost::name_of(copy) == row.name) copies.push_back(copy);
            BOOST_CHECK_EQUAL(copies.size(), row.copies);
            const std::vector<std::string>& journal = nuvhost::the_record().journal;
            for (int copy : copies) {
                BOOST_CHECK(!nuvhost::is_active(copy));
                const std::string rebuilt =
                    "rebuild_geom " + std::to_string(nuvhost::geometry_of(nuvhost::children_of(copy).at(0)));
                BOOST_CHECK(std::find(journal.begin(), journal.end(), rebuilt) != journal.end());
            }
            nuvhost::cleanup(instance);
            _api__container_delete_under(ticker);
            _api__container_set_name(made, "done");
        }
    }

    // Without preloading: no copies, and a design renamed after the start is not found.
    const int made = nuvhost::add_container(designs, "DESIGN_late_X3");
    nuvhost::add_geometry(nuvhost::add_container(made, "txt"), "Text");
    nuvhost::the_record().errors.clear();
    create({{"preload_cache", "0"}, {"source", "(DESIGN_late_X3)"}, {"mode", "Flipping"}, {"active", "1"}});
    for (int g : groups()) BOOST_CHECK(nuvhost::children_of(g).empty());
    _api__container_set_name(made, "renamed");
    nuvhost::step_fields(1);
    BOOST_CHECK(nuvhost::the_record().errors ==
                std::vector<std::string>{"  couldn't find template geom named 'DESIGN_late_X3'"});
}

// Two designs of one name: the one found later in the scan is the one copied.
BOOST_AUTO_TEST_CASE(the_later_of_two_designs_of_a_name_is_copied) {
    for (const char* text : {"first", "second"}) {
        const int twin = nuvhost::add_container(designs, "DESIGN_twin");
        nuvhost::set_text_field(nuvhost::add_geometry(nuvhost::add_container(twin, "txt"), "Text"), "text", text);
    }
    create({{"source", "(DESIGN_twin)"}, {"mode", "Flipping"}, {"active", "1"}});
    nuvhost::step_fields(6);
    BOOST_CHECK(shown() == std::vector<std::string>{"second"});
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

// Every field asks the host to redraw the scene, whether the Scroller runs or not, and also in a
// field whose retrace count it has already handled.
BOOST_AUTO_TEST_CASE(every_field_redraws_the_scene) {
    const int instance = create({{"source", "(DESIGN_news_X2)"}});
    nuvhost::step_fields(3);
    BOOST_CHECK_EQUAL(nuvhost::the_record().redraws, 3);
    nuvhost::set_parameter(instance, "active", "1");
    for (int i = 0; i < 3; ++i) {
        nuvhost::set_retrace_counter(10);  // the field counts 11 every time
        nuvhost::step_fields(1);
    }
    BOOST_CHECK_EQUAL(nuvhost::the_record().redraws, 6);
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
        bool on_air;
        const char* showBounds;
        std::size_t meshes;
    } rows[] = {{false, "1", 6}, {true, "1", 0}, {false, "0", 0}};
    const int instance = create({{"width", "100"}, {"height", "50"}});
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("on air " << row.on_air << ", showBounds " << row.showBounds) {
            nuvhost::the_record().geometries.clear();
            nuvhost::set_on_air(row.on_air);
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
// is reported in every field while it waits, in the log and in the "shouldRetireError" field.
BOOST_AUTO_TEST_CASE(the_groups_swap_and_a_blocked_swap_is_reported_in_every_field) {
    const captured_stream log(std::clog);
    // Elements 2000 wide at 100 a field: the group is idle (ready) between them.
    const int wide_design = nuvhost::add_container(designs, "DESIGN_wide");
    const float wide_box[6] = {0, 0, 0, 2000, 20, 0};
    nuvhost::set_bounding_box(wide_design, wide_box);
    const int first = create({{"source", "(DESIGN_wide)"}, {"speed", "100"}, {"active", "1"}, {"preload_cache", "0"}});
    const std::vector<int> g = groups();
    BOOST_REQUIRE_EQUAL(g.size(), 2u);
    const auto active_in = [](int group) {
        std::size_t n = 0;
        for (int c : nuvhost::children_of(group)) n += nuvhost::is_active(c) ? 1 : 0;
        return n;
    };
    nuvhost::step_fields(8990);
    BOOST_CHECK(active_in(g[0]) > 0);
    BOOST_CHECK_EQUAL(active_in(g[1]), 0u);
    for (int field = 0; field < 40 && active_in(g[1]) == 0; ++field) nuvhost::step_fields(1);
    BOOST_CHECK(active_in(g[1]) > 0);
    // The group that handed over still plays its elements out; Soft Init empties both groups.
    BOOST_REQUIRE(active_in(g[0]) > 0);
    nuvhost::press(first, 3);
    BOOST_CHECK_EQUAL(active_in(g[0]), 0u);
    BOOST_CHECK_EQUAL(active_in(g[1]), 0u);

    // A design 3,000,000 units wide outlives the next 9000 fields in the group it leaves.
    const int huge = nuvhost::add_container(designs, "DESIGN_huge");
    const float box[6] = {0, 0, 0, 3000000, 20, 0};
    nuvhost::set_bounding_box(huge, box);
    const int owner = nuvhost::add_container(scene, "WIDE");
    const int wide = nuvhost::create_instance(
        "Scroller", owner, {{"source", "(DESIGN_huge)"}, {"speed", "100"}, {"active", "1"}, {"preload_cache", "0"}});
    BOOST_REQUIRE_GE(wide, 0);
    const std::string message = "should retire but other group is not empty\n";
    nuvhost::step_fields(17900);
    BOOST_REQUIRE_EQUAL(log.count(message), 0);
    BOOST_CHECK_EQUAL(nuvhost::text_field(wide, "shouldRetireError"), "");
    int fields = 0;
    while (log.count(message) == 0 && fields < 400) {
        nuvhost::step_fields(1);
        ++fields;
    }
    BOOST_REQUIRE_EQUAL(log.count(message), 1);
    BOOST_CHECK_EQUAL(nuvhost::text_field(wide, "shouldRetireError"), message);
    nuvhost::step_fields(10);
    BOOST_CHECK_EQUAL(log.count(message), 11);
}

// Soft Init empties both groups and takes the current "source" text, and keeps what Reinitialize
// makes anew: the group containers, the idle copies and the design map. Its first flip comes at
// once. Both designs are renamed before the button, so only the cache and the design map still
// find them: "two" comes from an idle copy, "three" from the design map (DESIGN_plain has no
// copies).
BOOST_AUTO_TEST_CASE(soft_init_keeps_groups_copies_and_designs_and_flips_at_once) {
    const int plain = nuvhost::add_container(designs, "DESIGN_plain");
    nuvhost::add_geometry(nuvhost::add_container(plain, "txt"), "Text");
    const struct {
        int button;
        const char* name;
        bool same_groups;
        std::vector<std::string> after6, after15;  // shown 6 and 15 fields after the button
        std::size_t copies6, copies15;             // copies in the groups then
        bool errors;
    } rows[] = {{3, "Soft Init", true, {"two"}, {"three"}, 2, 3, false},
                {1, "Reinitialize", false, {}, {}, 0, 0, true}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const int owner = nuvhost::add_container(scene, row.name);
            const int instance = nuvhost::create_instance("Scroller", owner,
                                                          {{"source", "(DESIGN_news_X2 (txt,text,one))"},
                                                           {"mode", "Flipping"},
                                                           {"flipInterval", "3"},
                                                           {"active", "1"}});
            BOOST_REQUIRE_GE(instance, 0);
            const auto copies = [&] {
                std::size_t n = 0;
                for (int g : groups_of(owner)) n += nuvhost::children_of(g).size();
                return n;
            };
            nuvhost::step_fields(6);
            BOOST_REQUIRE(shown_by(owner) == std::vector<std::string>{"one"});
            const std::vector<int> before = groups_of(owner);
            BOOST_REQUIRE_EQUAL(copies(), 2u);  // the two preloaded ones

            _api__container_set_name(design, "renamed");
            _api__container_set_name(plain, "renamed_plain");
            nuvhost::set_parameter(instance, "source",
                                   "(DESIGN_news_X2 (txt,text,two))(DESIGN_plain (txt,text,three))");
            nuvhost::the_record().errors.clear();
            BOOST_REQUIRE(nuvhost::press(instance, row.button));
            BOOST_CHECK(shown_by(owner).empty());
            nuvhost::step_fields(6);
            BOOST_CHECK(shown_by(owner) == row.after6);
            BOOST_CHECK_EQUAL(copies(), row.copies6);
            nuvhost::step_fields(9);
            BOOST_CHECK(shown_by(owner) == row.after15);
            BOOST_CHECK_EQUAL(copies(), row.copies15);
            BOOST_CHECK_EQUAL(groups_of(owner) == before, row.same_groups);
            BOOST_CHECK_EQUAL(!nuvhost::the_record().errors.empty(), row.errors);
            _api__container_set_name(design, "DESIGN_news_X2");
            _api__container_set_name(plain, "DESIGN_plain");
            nuvhost::cleanup(instance);
            _api__container_delete_under(owner);  // its copies carry the designs' names
        }
    }
}

// A source that cannot be made at Soft Init: its error reaches the operator, the Scroller goes on
// without a source and shows nothing.
BOOST_AUTO_TEST_CASE(soft_init_with_a_source_that_cannot_be_made_leaves_none) {
    const captured_stream log(std::clog);
    const int instance = create({{"source", "(DESIGN_news_X2 (txt,text,one))"}, {"mode", "Flipping"}, {"active", "1"}});
    nuvhost::step_fields(6);
    BOOST_REQUIRE(shown() == std::vector<std::string>{"one"});
    nuvhost::set_parameter(instance, "source", "bad\\name");
    BOOST_REQUIRE(nuvhost::press(instance, 3));
    BOOST_REQUIRE_EQUAL(nuvhost::the_record().errors.size(), 1u);
    BOOST_CHECK_EQUAL(nuvhost::the_record().errors[0].rfind("Couldn't create mapping named membad\\name", 0), 0u);
    nuvhost::step_fields(20);
    BOOST_CHECK(shown().empty());
    BOOST_CHECK_EQUAL(log.count("scroller: No element source.\n"), 20);
    BOOST_CHECK_EQUAL(log.text().size(), 20 * std::string("scroller: No element source.\n").size());
}

// A source that cannot be made when the Scroller is created (a ticker name the system refuses):
// its error reaches the operator once, and the running Scroller steps its groups, which were set
// up all the same, without a source.
BOOST_AUTO_TEST_CASE(a_source_that_cannot_be_made_at_creation_leaves_the_groups_set_up) {
    const captured_stream log(std::clog);
    const int instance = create({{"source", "bad\\name"}, {"active", "1"}, {"mode", "Flipping"}});
    BOOST_REQUIRE_EQUAL(nuvhost::the_record().errors.size(), 1u);
    BOOST_CHECK_EQUAL(nuvhost::the_record().errors[0].rfind("Couldn't create mapping named membad\\name", 0), 0u);
    nuvhost::step_fields(5);
    BOOST_CHECK_EQUAL(groups_of(ticker).size(), 2u);
    BOOST_CHECK_EQUAL(log.count("scroller: No element source.\n"), 5);
    nuvhost::set_parameter(instance, "source", "(DESIGN_news_X2 (txt,text,one))");
    BOOST_REQUIRE(nuvhost::press(instance, 3));
    nuvhost::step_fields(6);
    BOOST_CHECK(shown() == std::vector<std::string>{"one"});
    BOOST_CHECK_EQUAL(nuvhost::the_record().errors.size(), 1u);
}

// An element whose design carries an after-delay action stops the feeding from its placement; its
// on-inside director starts when it has fully entered the region, and the countdown runs from that
// field: in the 50th field, counted from it, the after-delay director starts and the next element
// is started in that same field. Clear and Soft Init leave the delay running; Reinitialize ends it.
BOOST_AUTO_TEST_CASE(an_after_delay_action_holds_the_feeding_until_its_end) {
    define_vellacue();
    const int cued = nuvhost::add_container(designs, "DESIGN_cue");
    const float box[6] = {0, 0, 0, 100, 20, 0};
    nuvhost::set_bounding_box(cued, box);
    add_cue(cued, 1, 50);
    const std::string in = director_command(scene, "In", "a", "b"), out = director_command(scene, "Out", "c", "d");
    const struct {
        int button;  // pressed after field 60, 0 for none
        int after_delay;
        int next_start;
    } rows[] = {{0, 104, 104}, {2, 104, 104}, {3, 104, 104}, {1, 0, 61}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("button " << row.button) {
            const int owner = nuvhost::add_container(scene, "cue" + std::to_string(row.button));
            const int instance = nuvhost::create_instance(
                "Scroller", owner,
                {{"source", "(DESIGN_cue)(DESIGN_news_X2)"}, {"speed", "2"}, {"preload_cache", "0"}, {"active", "1"}});
            BOOST_REQUIRE_GE(instance, 0);
            nuvhost::the_record().commands.clear();
            // An element starts as a new copy, or as an idle one put at the insertion point.
            std::map<int, std::vector<float>> copies;
            int inside_at = 0, after_delay_at = 0, next_start_at = 0;
            for (int field = 1; field <= 110; ++field) {
                nuvhost::step_fields(1);
                if (field == 60 && row.button) nuvhost::press(instance, row.button);
                for (const std::string& c : nuvhost::the_record().commands) {
                    if (c == in && !inside_at) inside_at = field;
                    if (c == out && !after_delay_at) after_delay_at = field;
                }
                for (int g : groups_of(owner))
                    for (int copy : nuvhost::children_of(g)) {
                        const std::vector<float> at = nuvhost::position_of(copy);
                        const auto known = copies.find(copy);
                        if ((known == copies.end() || known->second != at) && field > 8 && !next_start_at)
                            next_start_at = field;
                        copies[copy] = at;
                    }
            }
            BOOST_CHECK_EQUAL(inside_at, 55);
            BOOST_CHECK_EQUAL(after_delay_at, row.after_delay);
            BOOST_CHECK_EQUAL(next_start_at, row.next_start);
            nuvhost::cleanup(instance);
            _api__container_delete_under(owner);
        }
    }
}

BOOST_AUTO_TEST_SUITE_END()
