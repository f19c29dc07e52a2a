// Registration through the registrar, the data-block layout the host builds from it, and a
// loaded plug-in driven by the stand-in host (parameters, fields, button, barrier).
#include <boost/test/unit_test.hpp>

#include "nuv/stand_in.hpp"
#include "nuvutil/registrar.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {
struct host_fixture {
    host_fixture() { nuvhost::reset(); }
    ~host_fixture() { nuvhost::reset(); }
};
}  // namespace

// Each slot's index counts registrations in order, and its offset is that index times slot_size;
// for example, skipped_after is at index 5 and offset 5 * slot_size.
BOOST_FIXTURE_TEST_CASE(slots_follow_registration_order_at_pointer_width, host_fixture) {
    nuvutil::parameter_registrar r;
    nuvutil::parameter_slot user, text, flag, number, skipped_after;
    koRegisterPlugin("layout");
    r.register_user_data(user);
    r.register_string(text, "text", "Text", "abc", 40, 64, "", false);
    r.register_bool(flag, "flag", "Flag", 1, true);
    r.register_int(number, "number", "Number", 7, 0, 9, false);
    // The skip uses up index 4 but writes nothing to the journal, so "after" lands at 5.
    r.skip();
    r.register_float(skipped_after, "after", "After", 0.5f, 0, 1, false);

    struct {
        nuvutil::parameter_slot const* slot;
        int index;
    } expected[] = {
        {&user, 0}, {&text, 1}, {&flag, 2}, {&number, 3}, {&skipped_after, 5},
    };
    for (auto const& e : expected) {
        BOOST_TEST(e.slot->index == e.index);
        BOOST_TEST(e.slot->offset == e.index * nuvutil::slot_size);
    }
    // Pins slot_size to pointer width, so a slot can hold the instance pointer the probe keeps in
    // its user-data word.
    BOOST_TEST(nuvutil::slot_size == static_cast<int>(sizeof(void*)));

    std::vector<std::string> const journal = nuvhost::the_record().journal;
    // The user-data word is registered with the pointer's size. The final true passed for "flag"
    // appears as a koHideParameter entry right after its registration, while the false passed for
    // the other parameters adds no entry.
    std::vector<std::string> const want = {
        "koRegisterPlugin layout",
        "koRegisterUserData " + std::to_string(sizeof(void*)),
        "koRegisterParameterString text \"Text\" \"abc\" 40 64 \"\"",
        "koRegisterParameterBool flag \"Flag\" 1",
        "koHideParameter",
        "koRegisterParameterInt number \"Number\" 7 0 9",
        "koRegisterParameterFloat after \"After\" 0.5 0 1",
    };
    BOOST_TEST(journal == want, boost::test_tools::per_element());
}

// Only "text" is given a value at creation, so it reads back the host's value, and the int and
// float read back their registered defaults.
BOOST_FIXTURE_TEST_CASE(slot_readers_see_the_values_the_host_holds, host_fixture) {
    nuvutil::parameter_registrar r;
    nuvutil::parameter_slot user, text, number, ratio;
    koRegisterPlugin("reader");
    r.register_user_data(user);
    r.register_string(text, "text", "Text", "start", 8, 64, "", false);
    r.register_int(number, "number", "Number", -3, -10, 10, false);
    r.register_float(ratio, "ratio", "Ratio", 0.25f, 0, 1, false);
    int scene = nuvhost::add_scene("s");
    int c = nuvhost::add_container(scene, "C");
    int h = nuvhost::create_instance("reader", c, {{"text", "already set"}});
    void* block = nuvhost::block_of(h);
    BOOST_TEST(std::string(text.text_in(block)) == "already set");
    BOOST_TEST(number.int_in(block) == -3);
    BOOST_TEST(ratio.float_in(block) == 0.25f);
}

BOOST_FIXTURE_TEST_CASE(a_loaded_plugin_registers_runs_and_is_kept_behind_its_barrier, host_fixture) {
    std::string error;
    // load_plugin returns the name the library registered, so a match also shows PLUGIN_INIT ran
    // inside the library.
    BOOST_TEST_REQUIRE(nuvhost::load_plugin(NUV_PROBE_PLUGIN, &error) == "probe", error);
    auto const* cls = nuvhost::find_class("probe");
    BOOST_TEST_REQUIRE(cls);
    BOOST_TEST(cls->type == 2);
    BOOST_TEST(cls->folder == "Feed");
    // The five parameters are label, visible, interval, speed and mode. The user-data word is not
    // among them, and index 2, interval, is the one registered hidden.
    BOOST_TEST_REQUIRE(cls->parameters.size() == 5u);
    BOOST_TEST(cls->parameters[2].hidden);
    BOOST_TEST(cls->buttons.size() == 2u);
    BOOST_TEST(cls->info.at("info") == "probe\nA test plug-in.");

    int scene = nuvhost::add_scene("main");
    int box = nuvhost::add_container(scene, "Box");
    // The nameless child is what makes button 1's get_name throw after its command has been sent.
    int nameless = nuvhost::add_container(box, "");
    nuvhost::make_nameless(nameless);
    int text = nuvhost::add_geometry(box, "Text");
    int probe = nuvhost::create_instance("probe", box, {{"label", "hello"}, {"visible", "0"}});
    BOOST_TEST_REQUIRE(probe >= 0);

    // Two fields leave the field count at 2, so the text is "hello 2". visible is 0, so set_active
    // turns the box off.
    nuvhost::step_fields(2);
    BOOST_TEST(nuvhost::text_field(text, "text") == "hello 2");
    BOOST_TEST(!nuvhost::is_active(box));

    // "Hide" is choice 0, so the command sent by button 1 ends in "SET 0".
    BOOST_TEST(nuvhost::set_parameter(probe, "mode", "Hide"));
    BOOST_TEST(nuvhost::press(probe, 1));
    auto const& rec = nuvhost::the_record();
    BOOST_TEST_REQUIRE(rec.commands.size() == 1u);
    BOOST_TEST(rec.commands[0] == "0 #" + std::to_string(box) + "*ACTIVE SET 0");
    BOOST_TEST_REQUIRE(rec.errors.size() == 1u);
    // The throw stops at the barrier, which reports it through report with the plug-in's prefix
    // and makes the press return 0 instead of crashing the host.
    BOOST_TEST(rec.errors[0] == "probe: std::exception");

    BOOST_TEST(nuvhost::gui_status(probe));
    // mode is still "Hide", so GUI status asks the host to show speed with 0.
    BOOST_TEST(rec.editor.back() == "show speed 0");
    BOOST_TEST(nuvhost::print_scene().find("function probe label=\"hello\"") != std::string::npos);
    BOOST_TEST(nuvhost::set_parameter(probe, "speed", "2"));
    BOOST_TEST(nuvhost::new_geometry(probe));
    BOOST_TEST_REQUIRE(rec.geometries.size() == 1u);
    BOOST_TEST(rec.geometries[0].name == "probe_area");
    BOOST_TEST(rec.geometries[0].arguments == (std::vector<int>{2, 0, 0, 0}));
    BOOST_TEST(rec.geometries[0].meshes == std::vector<int>{1});
    BOOST_TEST(rec.geometries[0].vertices.size() == 4u);
    // With speed set to 2, the third vertex is (side, side, 0), which gives 2 2 0.
    BOOST_TEST(rec.geometries[0].vertices[2] == (std::vector<float>{2, 2, 0}));
    BOOST_TEST(rec.geometries[0].ended);
    BOOST_TEST(nuvhost::cleanup(probe));
    BOOST_TEST(!nuvhost::press(probe, 1));
}

// Both libraries answer the same font-code query, and each is pressed twice.
BOOST_FIXTURE_TEST_CASE(each_loaded_plugin_keeps_its_own_sdk_state, host_fixture) {
    std::string error;
    BOOST_TEST_REQUIRE(nuvhost::load_plugin(NUV_PROBE_PLUGIN, &error) == "probe", error);
    BOOST_TEST_REQUIRE(nuvhost::load_plugin(NUV_PROBE2_PLUGIN, &error) == "probe2", error);
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "DEFAULT");
    int scene = nuvhost::add_scene("main");
    int one = nuvhost::add_container(scene, "One"), two = nuvhost::add_container(scene, "Two");
    int text_one = nuvhost::add_geometry(one, "Text"), text_two = nuvhost::add_geometry(two, "Text");
    int p1 = nuvhost::create_instance("probe", one, {{"label", "caf\xC3\xA9"}});
    int p2 = nuvhost::create_instance("probe2", two, {{"label", "\xE2\x82\xAC"}});
    for (int i = 0; i < 2; ++i) {
        BOOST_TEST(nuvhost::press(p1, 2));
        BOOST_TEST(nuvhost::press(p2, 2));
    }
    // The host's font code turns the UTF-8 "é" into one byte, while the euro sign has no such byte
    // and comes back as "?".
    BOOST_TEST(nuvhost::text_field(text_one, "text") == "caf\xE9");
    BOOST_TEST(nuvhost::text_field(text_two, "text") == "?");
    // Each library asked once for itself: two queries, not one shared and not four.
    std::vector<std::string> const want(2, "1 MAIN*CONFIGURATION*FONT_CODE GET");
    // Two queries for four presses show that each library kept its own answer after its first
    // press, and neither used the other's.
    BOOST_TEST(nuvhost::the_record().commands == want, boost::test_tools::per_element());
}
