// The host stand-in on its own: scene navigation and editing by mode, handles that stay
// invalid, field values moved through the parameter calls, commands and replies, registration.
#include <boost/test/unit_test.hpp>

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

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
    BOOST_TEST(!_api__container_next(&h));
    BOOST_TEST(h == -1);
    h = c;
    BOOST_TEST(_api__container_level_up(&h));
    BOOST_TEST(h == a);
    h = root;
    BOOST_TEST(!_api__container_level_up(&h));
    BOOST_TEST(h == -1);
    h = b;
    BOOST_TEST(_api__container_prev(&h));
    BOOST_TEST(h == a);
    BOOST_TEST(_api__get_objectid_from_objectid(12345) == -1);
    BOOST_TEST(_api__object_valid(-1) == 0);
}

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
        BOOST_TEST(_api__container_move(added, c, 1));  // out of the way, below A
    }
    int first = -1;
    BOOST_TEST(_api__container_add(a, &first, 3));
    BOOST_TEST(names_under(a) == (name_list{"", "C", "new", "new"}));

    BOOST_TEST(_api__container_copy(a, b, 3));
    std::vector<int> under_b = nuvhost::children_of(b);
    BOOST_TEST_REQUIRE(under_b.size() == 1u);
    BOOST_TEST(nuvhost::name_of(under_b[0]) == "A");
    BOOST_TEST(names_under(under_b[0]) == (name_list{"", "C", "new", "new"}));
    BOOST_TEST(under_b[0] != a);

    BOOST_TEST(!_api__container_move(a, c, 3));  // never below itself
    BOOST_TEST(_api__container_move(c, b, 1));
    BOOST_TEST(names_under(root) == (name_list{"A", "B", "C"}));
}

BOOST_FIXTURE_TEST_CASE(deleted_handles_stay_invalid, scene_fixture) {
    BOOST_TEST(_api__container_delete_under(root));
    BOOST_TEST(!_api__object_valid(a));
    BOOST_TEST(!_api__object_valid(c));
    int added = -1;
    BOOST_TEST(_api__container_add(root, &added, 3));
    BOOST_TEST(added != a);
    BOOST_TEST(added != b);
    BOOST_TEST(added != c);
    BOOST_TEST(!_api__object_valid(c));
}

BOOST_FIXTURE_TEST_CASE(text_field_round_trip_is_bounded_and_keeps_the_callers_buffer, scene_fixture) {
    nuvhost::define_builtin("Short", {{"text", NUV_STRING, 0, 4, 0}, {"count", NUV_INT, 0, 0, 0}});
    int g = nuvhost::add_geometry(a, "Short");
    int type = 0, offset = 0, length = 0, extra = 0;
    BOOST_TEST(_api__set_plugin_parameter("Short", "text", &type, &offset, &length, &extra));
    BOOST_TEST(type == NUV_STRING);
    BOOST_TEST(length == 4);
    BOOST_TEST(offset == NUV_SLOT_SIZE);

    char source[] = "abcdefg";
    char* word = source;
    BOOST_TEST(_api__set_geom_params(g, type, "Short", offset, &word, length, extra));
    BOOST_TEST(nuvhost::text_field(g, "text") == "abcd");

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
    BOOST_TEST(!_api__set_geom_params(g, NUV_INT, "Other", count_offset, &value, 0, 0));
    BOOST_TEST(!_api__set_plugin_parameter("Short", "missing", &type, &offset, &length, &extra));
    BOOST_TEST(offset == 0);
}

BOOST_FIXTURE_TEST_CASE(commands_are_recorded_and_answered_from_the_reply_table, scene_fixture) {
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
    for (auto const& k : cases) {
        nuvhost::answer_fire_and_forget(k.ff);
        const char* reply = nullptr;
        BOOST_TEST(_api__kolvane_send_command(k.command, &reply));
        BOOST_TEST((reply == nullptr) == (k.reply == nullptr));
        if (reply && k.reply) BOOST_TEST(std::string(reply) == k.reply);
    }
    BOOST_TEST(nuvhost::the_record().commands.size() == 4u);
    BOOST_TEST(nuvhost::the_record().commands[0] == "1 X GET");
}

BOOST_FIXTURE_TEST_CASE(function_list_respects_the_capacity, scene_fixture) {
    for (int i = 0; i < 3; ++i) nuvhost::add_function(a, "Text");
    int list[8];
    BOOST_TEST(_api__container_get_function_plugins(a, list, 8));
    BOOST_TEST(list[3] == -1);
    int small[3] = {7, 7, 7};
    BOOST_TEST(_api__container_get_function_plugins(a, small, 2));
    BOOST_TEST(small[1] == -1);
    BOOST_TEST(small[2] == 7);
}

BOOST_FIXTURE_TEST_CASE(registration_lays_out_pointer_sized_slots, scene_fixture) {
    koRegisterPlugin("probe");
    koRegisterPluginType(2);
    koRegisterUserData(NUV_SLOT_SIZE);
    koRegisterParameterString("s", "S", "hello", 8, 64, "");
    koRegisterParameterInt("i", "I", 5, 0, 10);
    koHideParameter();
    const char* choices[] = {"Hide", "Show", nullptr};
    koRegisterParameterRadio("r", "R", 1, choices);
    auto const* cls = nuvhost::find_class("probe");
    BOOST_TEST_REQUIRE(cls);
    BOOST_TEST(cls->parameters.size() == 3u);
    BOOST_TEST(cls->parameters[1].hidden);
    BOOST_TEST(cls->parameters[2].byte_offset == 3 * NUV_SLOT_SIZE);
    int h = nuvhost::create_instance("probe", a, {{"r", "Hide"}});
    auto** slots = static_cast<void**>(nuvhost::block_of(h));
    BOOST_TEST(std::string(static_cast<const char*>(slots[1])) == "hello");
    std::int32_t i = 0, r = 0;
    std::memcpy(&i, &slots[2], 4);
    std::memcpy(&r, &slots[3], 4);
    BOOST_TEST(i == 5);
    BOOST_TEST(r == 0);
    BOOST_TEST(nuvhost::the_record().journal.front() == "koRegisterPlugin probe");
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
    BOOST_TEST(nuvhost::console_text().size() == 5u + 4u * 100u * 5u);
    const std::string printed = nuvhost::print_record();
    BOOST_TEST(printed.find("console: ab\0c\nconsole: line\n"s) != std::string::npos);

    nuvhost::reset();
    BOOST_TEST(nuvhost::console_text().empty());
}
