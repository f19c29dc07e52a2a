// The host stand-in on its own: scene navigation and editing by mode, handles that stay
// invalid, field values moved through the parameter calls, commands and replies, registration.
#include <boost/test/unit_test.hpp>

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tree is Root under the scene, A and B under Root in that order, and C under A.
struct scene_fixture {
    int scene, root, a, b, c;
    scene_fixture() {
        nuvhost::reset();
        scene = nuvhost::add_scene("main");
        root = nuvhost::add_container(scene, "Root");
        a = nuvhost::add_container(root, "A");
        b = nuvhost::add_container(root, "B");
        c = nuvhost::add_container(a, "C");
    }
    ~scene_fixture() { nuvhost::reset(); }
    // Names of the direct children only, in the order children_of gives them.
    std::vector<std::string> names_under(int parent) {
        std::vector<std::string> out;
        for (int h : nuvhost::children_of(parent)) out.push_back(nuvhost::name_of(h));
        return out;
    }
};

using name_list = std::vector<std::string>;

}  // namespace

BOOST_FIXTURE_TEST_CASE(navigation_moves_the_handle_and_ends_at_minus_one, scene_fixture) {
    int h = root;
    BOOST_TEST(_api__container_level_down(&h));
    BOOST_TEST(h == a);
    BOOST_TEST(_api__container_next(&h));
    BOOST_TEST(h == b);
    // Stepping past the last sibling returns false and also sets the handle to -1.
    BOOST_TEST(!_api__container_next(&h));
    BOOST_TEST(h == -1);
    h = c;
    BOOST_TEST(_api__container_level_up(&h));
    BOOST_TEST(h == a);
    h = root;
    // Root hangs directly under the scene, so no container is above it; the step fails and sets
    // -1.
    BOOST_TEST(!_api__container_level_up(&h));
    BOOST_TEST(h == -1);
    h = b;
    BOOST_TEST(_api__container_prev(&h));
    BOOST_TEST(h == a);
    // A number that names no object gives -1, and -1 is never a valid object.
    BOOST_TEST(_api__get_objectid_from_objectid(12345) == -1);
    BOOST_TEST(_api__object_valid(-1) == 0);
}

// From the cases, mode 1 adds after the reference, mode 2 before it, and mode 3 as its first
// child.
BOOST_FIXTURE_TEST_CASE(add_copy_and_move_place_by_mode, scene_fixture) {
    struct {
        int mode;
        name_list expected;
    } cases[] = {
        {1, {"A", "new", "B"}},
        {2, {"new", "A", "B"}},
    };
    for (auto const& k : cases) {
        int added = -1;
        BOOST_TEST(_api__container_add(a, &added, k.mode));
        _api__container_set_name(added, "new");
        BOOST_TEST(names_under(root) == k.expected);
        // With mode 1 each new container goes in right after C, so A ends up holding C, then the
        // second "new", then the first.
        BOOST_TEST(_api__container_move(added, c, 1));  // out of the way, below A
    }
    int first = -1;
    // A container added without a name reads back as "", here ahead of C.
    BOOST_TEST(_api__container_add(a, &first, 3));
    BOOST_TEST(names_under(a) == (name_list{"", "C", "new", "new"}));

    // The copy is deep: B gets a new A with the same names below it, under a handle of its own.
    BOOST_TEST(_api__container_copy(a, b, 3));
    std::vector<int> under_b = nuvhost::children_of(b);
    BOOST_TEST_REQUIRE(under_b.size() == 1u);
    BOOST_TEST(nuvhost::name_of(under_b[0]) == "A");
    BOOST_TEST(names_under(under_b[0]) == (name_list{"", "C", "new", "new"}));
    BOOST_TEST(under_b[0] != a);

    // C lies below A, so moving A there would put A under itself; the move is refused.
    BOOST_TEST(!_api__container_move(a, c, 3));  // never below itself
    // Mode 1 puts C after B, among Root's children.
    BOOST_TEST(_api__container_move(c, b, 1));
    BOOST_TEST(names_under(root) == (name_list{"A", "B", "C"}));
}

BOOST_FIXTURE_TEST_CASE(deleted_handles_stay_invalid, scene_fixture) {
    // Clears everything below Root, so A and its child C both stop being valid.
    BOOST_TEST(_api__container_delete_under(root));
    BOOST_TEST(!_api__object_valid(a));
    BOOST_TEST(!_api__object_valid(c));
    int added = -1;
    BOOST_TEST(_api__container_add(root, &added, 3));
    // A newly added container never reuses a deleted handle, so the old handles stay invalid.
    BOOST_TEST(added != a);
    BOOST_TEST(added != b);
    BOOST_TEST(added != c);
    BOOST_TEST(!_api__object_valid(c));
}

namespace {

using box6 = std::vector<float>;

box6 bounding_box(int container) {
    // Filled with -1, so any component the call leaves unwritten fails the comparison. The order
    // is min x, y, z, then max x, y, z.
    box6 box(6, -1.0f);
    BOOST_TEST(_api__container_get_bounding_box(container, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]));
    return box;
}

// A container holding one Text geometry, whose "text" field gives the size the host measures.
int text_container(int parent, std::string const& name, std::string const& text) {
    int c = nuvhost::add_container(parent, name);
    nuvhost::set_text_field(nuvhost::add_geometry(c, "Text"), "text", text);
    return c;
}

void place(int container, float x, float y, float z) {
    // The position object is found through the container's handle and this id string; place and
    // scale then go through the same calls a caller would use.
    _api__set_position(_api__get_objectid_from_id(container, "TRANSFORMATION*POSITION", 3), x, y, z);
}

void scale(int container, float x, float y, float z) {
    _api__set_scaling(_api__get_objectid_from_id(container, "TRANSFORMATION*SCALING", 5), x, y, z);
}

}  // namespace

// What the host measures: a text by its characters and lines, a container by its own shape and
// its active children, each child's box scaled by its scaling and then moved by its position.
BOOST_FIXTURE_TEST_CASE(bounding_boxes_measure_texts_and_combine_children, scene_fixture) {
    // The rows below hard-code a 10-unit advance per character and a 20-unit line, so the test
    // stops at once if either constant changes.
    const float a10 = nuvhost::text_advance, h20 = nuvhost::text_line_height;
    BOOST_REQUIRE_EQUAL(a10, 10.f);
    BOOST_REQUIRE_EQUAL(h20, 20.f);
    // In the same min/max order as bounding_box: -5..5 in x and y, -1..1 in z.
    const float given[6] = {-5, -5, -1, 5, 5, 1};
    const struct {
        const char* name;
        std::function<int(int)> build;  // builds under the parent, returns the container measured
        box6 box;
    } rows[] = {
        {"a one-line text", [](int p) { return text_container(p, "t", "hello"); }, {0, 0, 0, 50, 20, 0}},
        {"lines go down, the longest decides the width",
         [](int p) { return text_container(p, "t", "ab\ncde\n"); },
         {0, -40, 0, 30, 20, 0}},
        {"a character is a code point, not a byte",
         [](int p) { return text_container(p, "t", "h\xc3\xa9!"); },
         {0, 0, 0, 30, 20, 0}},
        {"an empty text measures nothing", [](int p) { return text_container(p, "t", ""); }, {0, 0, 0, 0, 0, 0}},
        {"an empty container measures nothing",
         [](int p) { return nuvhost::add_container(p, "e"); },
         {0, 0, 0, 0, 0, 0}},
        {"a given box takes the place of the text's",
         [&](int p) {
             // The given box replaces the 50 x 20 that "hello" would measure.
             int t = text_container(p, "t", "hello");
             nuvhost::set_bounding_box(t, given);
             return t;
         },
         {-5, -5, -1, 5, 5, 1}},
        {"the container's own scaling and position are the caller's",
         [](int p) {
             // Its own transform is left out, so "abc" still measures 0..30 by 0..20.
             int t = text_container(p, "t", "abc");
             place(t, 100, 100, 0);
             scale(t, 3, 3, 3);
             return t;
         },
         {0, 0, 0, 30, 20, 0}},
        {"a child is scaled, then moved",
         [](int p) {
             // "abc" is 0..30 by 0..20; scaled by (2, 0.5) it is 0..60 by 0..10, and moved by (10,
             // 5) it is 10..70 by 5..15.
             int outer = nuvhost::add_container(p, "outer");
             int t = text_container(outer, "t", "abc");
             scale(t, 2, 0.5f, 1);
             place(t, 10, 5, 0);
             return outer;
         },
         {10, 5, 0, 70, 15, 0}},
        {"children and the own shape together",
         [&](int p) {
             // The outer text "a" is 0..10 by 0..20, "left" takes the given -5..5, and "abcd" is
             // 0..40 moved to 100..140 in x, -30..-10 in y and 2 in z. Together they span -5..140,
             // -30..20 and -1..2.
             int outer = text_container(p, "outer", "a");
             nuvhost::set_bounding_box(text_container(outer, "left", "zzz"), given);
             place(text_container(outer, "right", "abcd"), 100, -30, 2);
             return outer;
         },
         {-5, -30, -1, 140, 20, 2}},
        {"a mirrored child keeps min below max",
         [](int p) {
             // Scaling x by -1 turns 0..30 into -30..0, with the ends swapped back into min and
             // max.
             int outer = nuvhost::add_container(p, "outer");
             int t = text_container(outer, "t", "abc");
             scale(t, -1, 1, 1);
             return outer;
         },
         {-30, 0, 0, 0, 20, 0}},
        {"an inactive child is not drawn, nor measured",
         [](int p) {
             // Only the outer "ab" counts: 20 wide.
             int outer = text_container(p, "outer", "ab");
             _api__container_set_active(text_container(outer, "hidden", "a very long text"), 0);
             return outer;
         },
         {0, 0, 0, 20, 20, 0}},
        {"grandchildren take both levels' transforms",
         [](int p) {
             // "a" is 0..10, moved by 5 to 5..15; the middle scaling by 2 makes that 10..30 by
             // 0..40, and its position by 100 makes it 110..130.
             int outer = nuvhost::add_container(p, "outer");
             int middle = nuvhost::add_container(outer, "middle");
             place(middle, 100, 0, 0);
             scale(middle, 2, 2, 2);
             place(text_container(middle, "t", "a"), 5, 0, 0);
             return outer;
         },
         {110, 0, 0, 130, 40, 0}},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // Each row is built under a parent of its own, so no row measures another row's
            // containers.
            int parent = nuvhost::add_container(root, row.name);
            BOOST_TEST(bounding_box(row.build(parent)) == row.box, boost::test_tools::per_element());
        }
    }

    // A text's box follows the text; a copy keeps a given box and its children's.
    int design = nuvhost::add_container(root, "design");
    int label = text_container(design, "label", "ab");
    BOOST_TEST(bounding_box(design) == (box6{0, 0, 0, 20, 20, 0}), boost::test_tools::per_element());
    // Changing the text alone changes the box: "abcdef" gives 60 in place of 20.
    nuvhost::set_text_field(nuvhost::geometry_of(label), "text", "abcdef");
    BOOST_TEST(bounding_box(design) == (box6{0, 0, 0, 60, 20, 0}), boost::test_tools::per_element());
    nuvhost::set_bounding_box(text_container(design, "frame", ""), given);
    // Mode 3 puts the copy first under Root, which is why front() finds it. Its box still holds
    // the frame's given -5..5 box next to the 60-wide label.
    BOOST_TEST(_api__container_copy(design, root, 3));
    BOOST_TEST_REQUIRE(!nuvhost::children_of(root).empty());
    int copy = nuvhost::children_of(root).front();
    BOOST_TEST(copy != design);
    BOOST_TEST(bounding_box(copy) == (box6{-5, -5, -1, 60, 20, 1}), boost::test_tools::per_element());
    // An invalid handle fails even with null outputs, so the handle is checked before anything is
    // written.
    BOOST_TEST(!_api__container_get_bounding_box(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

BOOST_FIXTURE_TEST_CASE(text_field_round_trip_is_bounded_and_keeps_the_callers_buffer, scene_fixture) {
    // "text" holds at most 4 characters.
    nuvhost::define_builtin("Short", {{"text", NUV_STRING, 0, 4, 0}, {"count", NUV_INT, 0, 0, 0}});
    int g = nuvhost::add_geometry(a, "Short");
    int type = 0, offset = 0, length = 0, extra = 0;
    BOOST_TEST(_api__set_plugin_parameter("Short", "text", &type, &offset, &length, &extra));
    BOOST_TEST(type == NUV_STRING);
    BOOST_TEST(length == 4);
    // The parameter's offset is one slot in; the registration test below shows the same layout,
    // with the third parameter at 3 slots.
    BOOST_TEST(offset == NUV_SLOT_SIZE);

    char source[] = "abcdefg";
    char* word = source;
    // The string goes in as a char**; with a length of 4, "abcdefg" is stored as "abcd".
    BOOST_TEST(_api__set_geom_params(g, type, "Short", offset, &word, length, extra));
    BOOST_TEST(nuvhost::text_field(g, "text") == "abcd");

    // Five bytes hold the four characters and the terminator; the get copies into this buffer and
    // must leave the pointer as it was.
    char buffer[5] = "zzzz";
    char* out = buffer;
    BOOST_TEST(_api__get_geom_params(g, type, "Short", offset, &out));
    BOOST_TEST(out == buffer);
    BOOST_TEST(std::string(buffer) == "abcd");

    int count_offset = 0;
    _api__set_plugin_parameter("Short", "count", &type, &count_offset, &length, &extra);
    std::int32_t value = 42;
    BOOST_TEST(_api__set_geom_params(g, NUV_INT, "Short", count_offset, &value, 0, 0));
    BOOST_TEST(nuvhost::int_field(g, "count") == 42);
    // The class name must match the geometry's, so "Other" is refused.
    BOOST_TEST(!_api__set_geom_params(g, NUV_INT, "Other", count_offset, &value, 0, 0));
    BOOST_TEST(!_api__set_plugin_parameter("Short", "missing", &type, &offset, &length, &extra));
    // After a failed lookup the offset reads 0, where it held NUV_SLOT_SIZE before.
    BOOST_TEST(offset == 0);
}

BOOST_FIXTURE_TEST_CASE(commands_are_recorded_and_answered_from_the_reply_table, scene_fixture) {
    // Replies are keyed by the whole command text.
    nuvhost::set_reply("1 X GET", "yes");
    nuvhost::set_reply("0 X GET", "late");
    struct {
        const char* command;
        bool ff;
        const char* reply;
    } cases[] = {
        {"1 X GET", false, "yes"},
        {"0 X GET", false, nullptr},
        {"0 X GET", true, "late"},
        {"1 Y GET", false, nullptr},
    };
    // From the cases, a "0 X GET" command gets its reply only while the host is told to answer
    // fire-and-forget commands. A command with no entry gets a null reply, yet the send still
    // succeeds.
    for (auto const& k : cases) {
        nuvhost::answer_fire_and_forget(k.ff);
        const char* reply = nullptr;
        BOOST_TEST(_api__kolvane_send_command(k.command, &reply));
        BOOST_TEST((reply == nullptr) == (k.reply == nullptr));
        if (reply && k.reply) BOOST_TEST(std::string(reply) == k.reply);
    }
    // All four sends are recorded, whether or not they got a reply.
    BOOST_TEST(nuvhost::the_record().commands.size() == 4u);
    BOOST_TEST(nuvhost::the_record().commands[0] == "1 X GET");
}

BOOST_FIXTURE_TEST_CASE(function_list_respects_the_capacity, scene_fixture) {
    for (int i = 0; i < 3; ++i) nuvhost::add_function(a, "Text");
    int list[8];
    BOOST_TEST(_api__container_get_function_plugins(a, list, 8));
    // Three handles and then -1 as the end mark.
    BOOST_TEST(list[3] == -1);
    int small[3] = {7, 7, 7};
    // The capacity counts the end mark: 2 leaves room for one handle and the -1, and small[2]
    // stays untouched.
    BOOST_TEST(_api__container_get_function_plugins(a, small, 2));
    BOOST_TEST(small[1] == -1);
    BOOST_TEST(small[2] == 7);
}

BOOST_FIXTURE_TEST_CASE(registration_lays_out_pointer_sized_slots, scene_fixture) {
    koRegisterPlugin("probe");
    koRegisterPluginType(2);
    // The user data takes slot 0, so the parameters that follow take slots 1, 2 and 3.
    koRegisterUserData(NUV_SLOT_SIZE);
    koRegisterParameterString("s", "S", "hello", 8, 64, "");
    koRegisterParameterInt("i", "I", 5, 0, 10);
    // Hides the last parameter registered, "i", which is parameters[1].
    koHideParameter();
    const char* choices[] = {"Hide", "Show", nullptr};
    koRegisterParameterRadio("r", "R", 1, choices);
    auto const* cls = nuvhost::find_class("probe");
    BOOST_TEST_REQUIRE(cls);
    BOOST_TEST_REQUIRE(cls->parameters.size() == 3u);
    BOOST_TEST(cls->parameters[1].hidden);
    BOOST_TEST(cls->parameters[2].byte_offset == 3 * NUV_SLOT_SIZE);
    // Giving "Hide" for r overrides the default of 1 with that choice's index, 0.
    int h = nuvhost::create_instance("probe", a, {{"r", "Hide"}});
    auto** slots = static_cast<void**>(nuvhost::block_of(h));
    BOOST_TEST(std::string(static_cast<const char*>(slots[1])) == "hello");
    std::int32_t i = 0, r = 0;
    // The int sits in the first 4 bytes of its pointer-sized slot.
    std::memcpy(&i, &slots[2], 4);
    std::memcpy(&r, &slots[3], 4);
    BOOST_TEST(i == 5);
    BOOST_TEST(r == 0);
    // The journal's first entry is the plugin registration.
    BOOST_TEST(nuvhost::the_record().journal.front() == "koRegisterPlugin probe");
}

// A label in the record's journal stays on its line whatever bytes it holds: LF and CR are
// written as \n and \r, every other byte as it is (NUL ends the C string before).
BOOST_FIXTURE_TEST_CASE(every_byte_value_of_a_label_keeps_the_journal_on_its_line, scene_fixture) {
    koRegisterPlugin("probe");
    // Starts at 1, because a 0 byte would end the C string.
    for (unsigned byte = 1; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const char c = static_cast<char>(byte);
            const std::string label = "x" + std::string(1, c) + "y";
            koRegisterPushButton("b", label.c_str(), 1);
            // Only LF and CR are rewritten; every other byte, including other control bytes and
            // bytes of 128 and up, must appear as it was given.
            const std::string written = c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
            BOOST_TEST(nuvhost::the_record().journal.back() == "koRegisterPushButton b \"x" + written + "y\" 1");
        }
    }
}

// The console keeps every byte written, from any thread, until reset; the record shows it line
// by line.
BOOST_FIXTURE_TEST_CASE(the_console_keeps_what_any_thread_writes_until_reset, scene_fixture) {
    using namespace std::string_literals;
    const struct {
        const char* text;
        int length;
        int result;
    } rows[] = {{"ab\0c\n", 5, 1}, {"skipped", -1, 0}, {nullptr, 3, 0}, {"", 0, 1}};
    for (const auto& row : rows) BOOST_TEST(nuvConsoleWrite(row.text, row.length) == row.result);
    BOOST_TEST(nuvhost::console_text() == "ab\0c\n"s);

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 100; ++i) nuvConsoleWrite("line\n", 5);
        });
    for (std::thread& w : writers) w.join();
    // 5 bytes from the first write, plus 4 threads × 100 writes × 5 bytes, makes 2005; none may be
    // lost.
    BOOST_TEST(nuvhost::console_text().size() == 5u + 4u * 100u * 5u);
    const std::string printed = nuvhost::print_record();
    // Each console line in the record is prefixed with "console: ", the embedded NUL included.
    BOOST_TEST(printed.find("console: ab\0c\nconsole: line\n"s) != std::string::npos);

    nuvhost::reset();
    BOOST_TEST(nuvhost::console_text().empty());
}

namespace {

// What the message watcher was told, in order: "kind: text".
std::vector<std::string> told_messages;

// Keeps the messages in arrival order, one string per message.
void record_message(const char* kind, std::string const& text) {
    told_messages.push_back(std::string(kind) + ": " + text);
}

// The watcher installed while the fixture lives.
struct watched_fixture : scene_fixture {
    watched_fixture() {
        // Emptied first, so nothing left over from another test is counted.
        told_messages.clear();
        nuvhost::watch_messages(record_message);
    }
    // Taken away, so later tests do not write into told_messages.
    ~watched_fixture() { nuvhost::watch_messages(nullptr); }
};

}  // namespace

// The watcher hears each error message as it is given and each console line once it ends (its
// CR LF or LF dropped), a line still unfinished at reset; the record keeps them all the same.
// Lines written by several threads come whole, one at a time.
BOOST_FIXTURE_TEST_CASE(the_hosts_messages_reach_the_watcher_as_they_come, watched_fixture) {
    using list = std::vector<std::string>;
    // An error reaches the watcher at once, with its CR LF kept.
    BOOST_TEST(_api__gui_send_error_msg("no ticker\r\n") == 1);
    BOOST_TEST(told_messages == list{"error: no ticker\r\n"});
    // "par" has no line end yet, so the watcher hears nothing.
    nuvConsoleWrite("par", 3);
    BOOST_TEST(told_messages.size() == 1u);
    // These 17 bytes end "partial", "second" and an empty line, dropping each CR LF or LF; "thi"
    // waits for its end.
    nuvConsoleWrite("tial\r\nsecond\n\nthi", 17);
    BOOST_TEST(told_messages == (list{"error: no ticker\r\n", "console: partial", "console: second", "console: "}));
    BOOST_TEST(nuvhost::the_record().errors == list{"no ticker\r\n"});
    BOOST_TEST(nuvhost::console_text() == "partial\r\nsecond\n\nthi");
    // The reset hands the watcher the unfinished "thi".
    nuvhost::reset();
    BOOST_TEST(told_messages.back() == "console: thi");
    // The console still reaches the watcher after a reset.
    nuvConsoleWrite("after\n", 6);
    BOOST_TEST(told_messages.back() == "console: after");

    // A second spell: the next lines after the reset, from four threads at once.
    told_messages.clear();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            const std::string line = "thread " + std::to_string(t) + " line\n";
            for (int i = 0; i < 100; ++i) nuvConsoleWrite(line.data(), static_cast<int>(line.size()));
        });
    for (std::thread& w : writers) w.join();
    BOOST_TEST(told_messages.size() == 400u);
    for (std::string const& told : told_messages)
        BOOST_TEST(
            (told.size() == 22u && told.compare(0, 16, "console: thread ") == 0 && told.compare(17, 5, " line") == 0),
            told);

    // With no watcher installed, neither errors nor console lines are heard, and the count stays
    // at 400.
    nuvhost::watch_messages(nullptr);
    _api__gui_send_error_msg("unheard");
    nuvConsoleWrite("unheard\n", 8);
    BOOST_TEST(told_messages.size() == 400u);
}
