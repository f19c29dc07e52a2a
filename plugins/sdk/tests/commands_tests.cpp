// Host commands and scene lookups of the SDK against a scene built in the host stand-in: the
// texts sent as recorded, replies, configuration, text conversion, references, paths, walks.
#include <boost/test/unit_test.hpp>

#include "nuv/stand_in.hpp"
#include "nuvutil/commands.hpp"
#include "support/captured_stream.hpp"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Root, with children A (children A1, A2) and B; this plug-in's instance is a "Probe" function
// of A2, which also has a Text geometry.
struct lookup_fixture {
    int scene, root, a, a1, a2, b, own, text;
    // Collects what the SDK writes to std::clog. log.text() keeps adding up over a test, so a
    // later check repeats the earlier lines before the new ones.
    captured_stream log{std::clog};
    lookup_fixture() {
        // Resetting before building gives each test an empty host record, so command and journal
        // lists hold only what this test sent; the destructor resets again.
        nuvhost::reset();
        nuvhost::define_builtin("Probe", {});
        nuvhost::define_builtin("Other", {{"label", NUV_STRING, 0, 16, 0}});
        scene = nuvhost::add_scene("main");
        root = nuvhost::add_container(scene, "Root");
        a = nuvhost::add_container(root, "A");
        a1 = nuvhost::add_container(a, "A1");
        a2 = nuvhost::add_container(a, "A2");
        b = nuvhost::add_container(root, "B");
        own = nuvhost::add_function(a2, "Probe");
        text = nuvhost::add_geometry(a2, "Text");
        // Makes Probe on A2 the running instance: the own_* lookups, container_path, index_path
        // and add_named_container all start from A2.
        nuvhost::set_current_instance(own);
    }
    ~lookup_fixture() { nuvhost::reset(); }
    // The command texts in the order they were sent, each prefixed "0 " for plain sends and "1 "
    // for queries that wait for a reply.
    std::vector<std::string> const& commands() { return nuvhost::the_record().commands; }
    // Object reference text as the SDK writes it, e.g. handle 7 gives "#7".
    std::string ref(int h) { return "#" + std::to_string(h); }
};

}  // namespace

// First, while this library's font-code cache is still empty.
BOOST_FIXTURE_TEST_CASE(font_code_is_asked_until_answered_and_drives_text_conversion, lookup_fixture) {
    // With no reply set, the query yields "" and nothing is cached, so the next call asks again.
    BOOST_TEST(nuvutil::font_code() == "");
    // Without a font code, text passes through as UTF-8, byte for byte.
    BOOST_TEST(nuvutil::to_host_text("\xC3\xA9") == "\xC3\xA9");
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "DEFAULT");
    BOOST_TEST(nuvutil::font_code() == "DEFAULT");
    // Commands sent so far; the final check proves the later conversions asked for nothing more.
    std::size_t asked = commands().size();
    struct {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"a\xC3\xA9z", "a\xE9z"}, {"\xE2\x82\xAC", "?"}, {"a\xC3", "a?"}, {"\xF0\x9F", "?"}, {"", ""},
    };
    // A two-byte sequence inside Latin-1 becomes its single byte; a three-byte one beyond it
    // becomes "?"; a sequence cut short at the end becomes one "?", whatever its announced length.
    for (auto const& k : cases) BOOST_TEST(nuvutil::to_host_text(k.utf8) == k.latin1);
    // The reverse direction widens a byte above 0x7F into two UTF-8 bytes.
    BOOST_TEST(nuvutil::from_host_text("a\xE9") == "a\xC3\xA9");
    BOOST_TEST(commands().size() == asked);  // cached
}

// Words count from 1. Leading, repeated and trailing spaces are skipped, and n = 0 or n past the
// last word gives "".
BOOST_AUTO_TEST_CASE(nth_word_counts_runs_of_non_spaces) {
    struct {
        const char* text;
        int n;
        const char* word;
    } cases[] = {
        {"720 576 59.94", 3, "59.94"}, {"  a  b", 2, "b"}, {"a", 2, ""}, {"a b", 0, ""}, {"a b ", 2, "b"},
    };
    for (auto const& k : cases) BOOST_TEST(nuvutil::nth_word(k.text, k.n) == k.word);
}

BOOST_FIXTURE_TEST_CASE(field_rate_follows_the_video_configuration, lookup_fixture) {
    struct {
        const char* output;
        const char* user;
        double rate;
    } cases[] = {
        {"PAL", "", 50},
        {"PAL_NTSC_LIKE", "", 60},
        {"USER_DEFINED", "720 576 59.94", 59.94},
        {"USER_DEFINED", "720 576 59.94Hz", 50},
        {"USER_DEFINED", "720 576", 50},
        {"", "", 50},
    };
    // Replies change on every pass, so each matching result shows that field_rate queries again
    // rather than caching.
    for (auto const& k : cases) {
        nuvhost::set_reply("1 MAIN*CONFIGURATION*VIDEO*OUTPUT GET", k.output);
        nuvhost::set_reply("1 MAIN*CONFIGURATION*VIDEO*USER_DEFINED GET", k.user);
        // Only a third word that is wholly a number is taken (59.94). "59.94Hz", a missing third
        // word or an empty output all fall back to 50.
        BOOST_TEST(nuvutil::field_rate() == k.rate);
    }
}

BOOST_FIXTURE_TEST_CASE(commands_carry_their_mode_and_target, lookup_fixture) {
    nuvutil::send_command("X SET 1");
    nuvhost::set_reply("1 EDITOR*1 GET_OBJECT", "Scene1");
    BOOST_TEST(nuvutil::scene_name() == "Scene1");
    nuvhost::set_on_air(true);
    // On air, queries go to the renderer, not the editor; "LAYER" gets no reply here, so the
    // answer is "NOSCENE" and one log line.
    BOOST_TEST(nuvutil::command_target() == "RENDERER");
    BOOST_TEST(nuvutil::scene_name_in("LAYER") == "NOSCENE");
    BOOST_TEST(log.text() == "Couldn't get scene name\n");
    nuvutil::set_edited_object("#7");
    // The edited object is set on the scene found by handle, not on the editor.
    std::vector<std::string> const want = {"0 X SET 1", "1 EDITOR*1 GET_OBJECT", "1 RENDERER*LAYER GET_OBJECT",
                                           "0 " + ref(scene) + "*EDITED_OBJECT SET #7"};
    BOOST_TEST(commands() == want, boost::test_tools::per_element());
    BOOST_TEST(nuvutil::deny_browse_suffix(true) == ":denybrowseup");
    BOOST_TEST(nuvutil::deny_browse_suffix(false) == "");
}

BOOST_FIXTURE_TEST_CASE(references_and_paths_name_the_scene, lookup_fixture) {
    nuvutil::container c2(a2);
    // A default-constructed container is invalid and prints as a marker, not as "#" plus a handle.
    BOOST_TEST(nuvutil::object_ref(nuvutil::container()) == "[INVALID_OBJECT]");
    BOOST_TEST(nuvutil::own_container_ref() == ref(a2));
    BOOST_TEST(nuvutil::own_geometry_ref() == ref(text));
    // Names from the top container down to A2, each preceded by "$".
    BOOST_TEST(nuvutil::container_path() == "$Root$A$A2");
    // One-based position among siblings, as text: A1 is A's first child. An invalid container
    // gives "0".
    BOOST_TEST(nuvutil::sibling_index(nuvutil::container(a1)) == "1");
    BOOST_TEST(nuvutil::sibling_index(nuvutil::container()) == "0");
    // Positions from the top: Root is 1 and B is its second child, giving "1/2". A2, the default,
    // gives 1/1/2.
    BOOST_TEST(nuvutil::index_path(nuvutil::container(b)) == "1/2");
    BOOST_TEST(nuvutil::index_path() == "1/1/2");
    struct {
        const char* path;
        const char* part;
    } cases[] = {
        {"$A*B*C", "$A"},
        {"RENDERER*$A$B*GEOM", "RENDERER*$A$B"},
        {"#12", "#12"},
        {"RENDERER", ""},
    };
    // Cuts at the first "*" after the first "$" or "#", so a renderer prefix is kept. Text without
    // either marker gives "" and logs.
    for (auto const& k : cases) BOOST_TEST(nuvutil::scene_part(k.path) == k.part);
    BOOST_TEST(log.text() == "No container indicator ($ or #) in RENDERER\n");
    // Containers can be built from "#handle" text or a "$" name path. An unknown handle yields an
    // invalid container.
    BOOST_TEST(nuvutil::container(("#" + std::to_string(a1)).c_str()).id() == a1);
    BOOST_TEST(nuvutil::container("$Root$B").id() == b);
    BOOST_TEST(!nuvutil::container("#999999").valid());
    nuvhost::make_nameless(a1);
    // A failed name lookup throws rather than returning an empty name.
    BOOST_CHECK_THROW(nuvutil::get_name(nuvutil::container(a1)), nuvutil::name_lookup_failure);
}

BOOST_FIXTURE_TEST_CASE(functions_are_found_by_name_and_by_data_block, lookup_fixture) {
    nuvhost::add_function(b, "Other");
    nuvutil::container found;
    // Searches the subtree under the given container for a container that carries a function of
    // that name, and reports it through found.
    BOOST_TEST(nuvutil::find_container("Other", nuvutil::container(root), found));
    BOOST_TEST(found.id() == b);
    BOOST_TEST(!nuvutil::find_container("Missing", nuvutil::container(root), found));
    BOOST_TEST(!nuvutil::find_container("Other", nuvutil::container(), found));

    int list[16];
    nuvhost::add_function(a2, "Other");
    // Fills the array with A2's function handles in order, own first, and ends the list with -1
    // after the second.
    BOOST_TEST(nuvutil::container(a2).get_function_plugins(list, 16));
    BOOST_TEST(list[0] == own);
    BOOST_TEST(list[2] == -1);

    nuvutil::function local;
    // Given own's data block, the search finds own itself.
    nuvutil::get_local_function(nuvhost::block_of(own), local);
    BOOST_TEST(local.id() == own);
    for (int i = 0; i < 15; ++i) nuvhost::add_function(a2, "Other");  // 17 in all, own first
    // The address of a local array is no function's block: local comes back invalid and one line
    // is logged.
    nuvutil::get_local_function(&list, local);
    BOOST_TEST(!local.valid());
    BOOST_TEST(log.text() == "get_local_function: not found\n");

    nuvutil::plugin_parameter label("Other", "label");
    // An unknown function name returns 0 and adds a single line to the log.
    BOOST_TEST(nuvutil::set_function_parameter(label, "Missing", "x") == 0);
    BOOST_TEST(log.text() == "get_local_function: not found\nMissing function not valid!\n");
    BOOST_TEST(nuvutil::set_function_parameter(label, "Other", "written") == 1);
    // Index 1 is the first "Other" on A2, since own sits at index 0.
    BOOST_TEST(nuvhost::text_field(nuvhost::functions_of(a2)[1], "label") == "written");
}

BOOST_FIXTURE_TEST_CASE(tree_operations_walk_depth_first, lookup_fixture) {
    nuvhost::add_function(a1, "Other");
    nuvhost::add_function(b, "Probe");
    // Depth-first order shows in the sends: A1, then A2, then B. Each function found gets a
    // field_id query.
    nuvutil::request_field_ids(nuvutil::container(root));
    std::vector<std::string> const want = {"0 " + ref(a1) + "*FUNCTION*Other*field_id GET",
                                           "0 " + ref(a2) + "*FUNCTION*Probe*field_id GET",
                                           "0 " + ref(b) + "*FUNCTION*Probe*field_id GET"};
    BOOST_TEST(commands() == want, boost::test_tools::per_element());

    // Writes the "text" field of A2's Text geometry.
    nuvutil::set_text("shown", nuvutil::container(a2));
    BOOST_TEST(nuvhost::text_field(text, "text") == "shown");

    nuvhost::the_record().journal.clear();
    nuvhost::add_geometry(a, "Text");
    nuvutil::rebuild_geometry_tree(nuvutil::container(root));
    BOOST_TEST(nuvhost::the_record().journal.size() == 2u);
    // Both Text geometries are rebuilt; A2's comes last because A is visited before its children.
    BOOST_TEST(nuvhost::the_record().journal.back() == "rebuild_geom " + std::to_string(text));

    // A1 is switched off straight through the host API first, so the check below shows it being
    // switched on.
    _api__container_set_active(a1, 0);
    nuvutil::set_active_with_first_child(nuvutil::container(a), false);
    BOOST_TEST(!nuvhost::is_active(a));
    // After the call A is inactive while its first child A1 is active.
    BOOST_TEST(nuvhost::is_active(a1));

    nuvutil::container added;
    BOOST_TEST(nuvutil::add_named_container("Holder", added));
    BOOST_TEST_REQUIRE(!nuvhost::children_of(a2).empty());
    // The new container is placed under the running instance's container A2, as its first child.
    BOOST_TEST(nuvhost::children_of(a2).front() == added.id());
    BOOST_TEST(nuvhost::name_of(added.id()) == "Holder");

    nuvutil::dump_tree();
    // One name per line, indented two spaces for each level below Root.
    BOOST_TEST(log.text() == "Root\n  A\n    A1\n    A2\n      Holder\n  B\n");
}

BOOST_FIXTURE_TEST_CASE(directors_live_on_the_scene_stage, lookup_fixture) {
    nuvutil::director d;
    BOOST_TEST(!nuvutil::find_scene_director("intro", d));
    // Adding to the running instance's scene returns a non-negative value; the lookup by name then
    // finds the same director.
    BOOST_TEST(nuvutil::add_scene_director(nuvutil::scene::own(), "intro") >= 0);
    BOOST_TEST(nuvutil::find_scene_director("intro", d));
    BOOST_TEST(nuvutil::director::by_name("intro").id() == d.id());
}

BOOST_FIXTURE_TEST_CASE(channels_are_found_or_created_on_the_function_animation, lookup_fixture) {
    nuvutil::function f(own);
    // Looking up does not create: the channel exists only after get_channel.
    BOOST_TEST(!nuvutil::find_channel(f, "x").valid());
    nuvutil::channel made = nuvutil::get_channel(f, "x");
    BOOST_TEST(made.valid());
    BOOST_TEST(nuvutil::find_channel(f, "x").id() == made.id());
    // A second get_channel returns the existing channel and makes no new one.
    BOOST_TEST(nuvutil::get_channel(f, "x").id() == made.id());

    nuvhost::fail("_api__animation_add_channel");
    try {
        nuvutil::create_channel(f, "y");
        BOOST_FAIL("no exception");
    } catch (std::runtime_error const& e) {
        BOOST_TEST(std::string(e.what()) == "get_channel error");
    }
    try {
        // With an invalid function the error comes from the animation step instead.
        nuvutil::get_channel(nuvutil::function(), "y");
        BOOST_FAIL("no exception");
    } catch (std::runtime_error const& e) {
        BOOST_TEST(std::string(e.what()) == "create_animation error");
    }
}
