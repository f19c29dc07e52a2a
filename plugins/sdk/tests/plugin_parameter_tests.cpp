// The field descriptor: binding through the host, the setter and getter table by type, text
// bounds, ownership on copy and re-binding, moving values to and from the scene, print.
#include <boost/test/unit_test.hpp>

#include "nuv/stand_in.hpp"
#include "nuvutil/objects.hpp"
#include "nuvutil/plugin_parameter.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using nuvutil::plugin_parameter;

namespace {

// One geometry whose plug-in has a field of each kind; byte offsets follow declaration order.
struct field_fixture {
    int scene, box, geometry;
    field_fixture() {
        nuvhost::reset();
        nuvhost::define_builtin("Kinds", {{"f", NUV_FLOAT, 0, 0, 0},
                                          {"i", NUV_INT, 0, 0, 0},
                                          {"b", NUV_BOOL, 0, 0, 0},
                                          {"c", NUV_COLOR, 0, 0, 0},
                                          {"r", NUV_RADIO, 0, 0, 0},
                                          {"s", NUV_STRING, 0, 4, 9},
                                          {"p", NUV_CHARACTER_PROPERTY, 0, 0, 0},
                                          {"d", NUV_DATA, 0, 0, 0}});
        scene = nuvhost::add_scene("s");
        box = nuvhost::add_container(scene, "Box");
        // Field offsets are one slot past their index: f (index 0) at 1 slot, s (index 5) at 6.
        geometry = nuvhost::add_geometry(box, "Kinds");
    }
    ~field_fixture() { nuvhost::reset(); }
};

// Runs f with standard output captured into a string.
template <class F>
std::string captured_stdout(F&& f) {
    // Flushing first keeps earlier buffered output out of the capture; the second flush pushes f's
    // output to the file before stdout is restored.
    std::fflush(stdout);
    char name[] = "/tmp/sdk_print_XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(1);
    dup2(fd, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    char buffer[512];
    // The writes left the offset at the end of the file, so it is rewound before reading.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    unlink(name);
    return out;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(binding_reports_the_field_and_unknown_fields_are_invalid, field_fixture) {
    plugin_parameter s("Kinds", "s");
    BOOST_TEST(s.valid());
    BOOST_TEST(s.data_type() == plugin_parameter::STRING);
    // Length and extra info come from the field's definition (4 and 9).
    BOOST_TEST(s.string_length() == 4);
    BOOST_TEST(s.extra_info() == 9);
    BOOST_TEST(s.byte_offset() == 6 * NUV_SLOT_SIZE);
    BOOST_TEST(std::string(s.text()) == "");

    plugin_parameter missing("Kinds", "nope");
    BOOST_TEST(!missing.valid());
    nuvutil::geometry g(geometry);
    // Unbound descriptors move nothing and return 0.
    BOOST_TEST(g.get_params(missing) == 0);
    BOOST_TEST(g.set_params(missing) == 0);
    plugin_parameter unnamed(nullptr, "x");
    BOOST_TEST(!unnamed.valid());
    // A null plug-in name leaves the descriptor unbound, with type 0.
    BOOST_TEST(unnamed.data_type() == 0);
}

BOOST_FIXTURE_TEST_CASE(setters_and_getters_convert_by_type, field_fixture) {
    plugin_parameter f("Kinds", "f"), i("Kinds", "i"), b("Kinds", "b"), c("Kinds", "c"), r("Kinds", "r");
    i.set_float(2.9f);
    // Float to int truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    BOOST_TEST(i.as_int() == 2);
    i.set_double(-2.9);
    BOOST_TEST(i.as_int() == -2);
    f.set_double(-2.9);
    // The float field keeps -2.9; only the int reading truncates.
    BOOST_TEST(f.as_int() == -2);
    f.set_bool(true);
    BOOST_TEST(f.as_double() == 1.0);
    b.set_bool(true);
    BOOST_TEST(b.as_int() == 1);
    r.set_int(3);
    BOOST_TEST(r.as_double() == 3.0);
    c.set_unsigned(0x80000000u);
    // A colour reads back as unsigned: 0x80000000 gives 2147483648.0.
    BOOST_TEST(c.as_double() == 2147483648.0);
    BOOST_TEST(c.as_bool());
    f.set_int(3);
    BOOST_TEST(f.plus(0.5) == 3.5);
    // The added value is truncated first: -2 + 2 = 0, and 3 + 1 = 4 below.
    BOOST_TEST(i.plus(2.7) == 0.0);  // -2 + 2
    BOOST_TEST(c.plus(1) == static_cast<int>(0x80000001u));
    BOOST_TEST(r.plus(1.9f) == 4.0f);
}

BOOST_FIXTURE_TEST_CASE(texts_are_bounded_and_numbers_never_replace_a_pointer, field_fixture) {
    plugin_parameter s("Kinds", "s"), p("Kinds", "p"), d("Kinds", "d");
    s.set_text("abcdefg");
    // Cut to the field's length of 4.
    BOOST_TEST(std::string(s.text()) == "abcd");
    const char* buffer = s.text();
    s.set_int(5);
    s.set_float(1.5f);
    s.set_bool(true);
    // Numeric setters leave a string field's buffer and text untouched.
    BOOST_TEST(s.text() == buffer);
    BOOST_TEST(s.as_int() == 0);
    s.set_text("xy");
    BOOST_TEST(std::string(s.text()) == "xy");
    s.clear_value();
    // Clearing keeps a buffer and empties it, so text() stays non-null.
    BOOST_TEST(s.text() != nullptr);
    BOOST_TEST(std::string(s.text()) == "");

    p.set_double(2.0);
    nuvutil::character_property block;
    block.words[34].i = 0;
    p.character_property_into(block);  // reads through the block pointer: a number there would break it
    // The number was ignored, so the block receives the field's stored values.
    BOOST_TEST(block.words[34].i == 1023);
    BOOST_TEST(block.words[3].f == 1.0f);
    BOOST_TEST(block.words[0].i == 0);

    int target = 0;
    d.set_data(&target);
    d.set_int(1);
    // A number does not replace the stored data pointer.
    BOOST_TEST(d.data() == &target);
}

BOOST_FIXTURE_TEST_CASE(copies_are_deep_and_rebinding_releases, field_fixture) {
    plugin_parameter s("Kinds", "s");
    s.set_text("abc");
    plugin_parameter copy(s);
    plugin_parameter assigned("Kinds", "p");  // holds a block of another type first
    assigned = s;
    s.set_text("zz");
    BOOST_TEST(std::string(copy.text()) == "abc");
    BOOST_TEST(std::string(assigned.text()) == "abc");
    BOOST_TEST(assigned.data_type() == plugin_parameter::STRING);
    // Copies own separate buffers, so later changes to s do not reach them.
    BOOST_TEST(copy.text() != s.text());

    s.set("Kinds", "p");  // leaks the text buffer unless released first (the sanitizer checks)
    // Rebinding changes the type to the new field's type.
    BOOST_TEST(s.data_type() == plugin_parameter::CHARACTER_PROPERTY);
    s.set(nullptr, nullptr);
    BOOST_TEST(s.plugin_name() == nullptr);
    // Binding to null names clears the plug-in name and leaves the descriptor invalid.
    BOOST_TEST(!s.valid());
}

BOOST_FIXTURE_TEST_CASE(values_move_between_descriptor_and_scene, field_fixture) {
    nuvutil::geometry g(geometry);
    plugin_parameter s("Kinds", "s"), i("Kinds", "i");
    s.set_text("abc");
    BOOST_TEST(g.set_params(s) == 1);
    BOOST_TEST(nuvhost::text_field(geometry, "s") == "abc");
    nuvhost::set_text_field(geometry, "s", "wxyz-long");
    BOOST_TEST(g.get_params(s) == 1);
    // Reading back is bounded by the length: "wxyz-long" becomes "wxyz".
    BOOST_TEST(std::string(s.text()) == "wxyz");
    i.set_int(-7);
    BOOST_TEST(g.set_params(i) == 1);
    BOOST_TEST(nuvhost::int_field(geometry, "i") == -7);
    nuvhost::set_int_field(geometry, "i", 11);
    BOOST_TEST(g.get_params(i) == 1);
    BOOST_TEST(i.as_int() == 11);

    int f = nuvhost::add_function(box, "Kinds");
    plugin_parameter r("Kinds", "r");
    r.set_int(2);
    BOOST_TEST(nuvutil::function(f).set_params(r) == 1);
    BOOST_TEST(nuvhost::int_field(f, "r") == 2);
    // An invalid function handle writes nothing and returns 0.
    BOOST_TEST(nuvutil::function(-1).set_params(r) == 0);

    plugin_parameter p("Kinds", "p");
    BOOST_TEST(g.set_params(p) == 1);
    // A character-property field goes to the host as one text-property call, with the geometry
    // handle and the block's values.
    BOOST_TEST(nuvhost::the_record().journal.back() == "set_text_property " + std::to_string(geometry) + " 0 1023 0");
}

BOOST_FIXTURE_TEST_CASE(print_shows_names_offset_value_and_type, field_fixture) {
    plugin_parameter s("Kinds", "s"), f("Kinds", "f"), none(nullptr, nullptr);
    s.set_text("ab");
    f.set_float(1.5f);
    std::string const line = "========================================\n";
    std::string const offset = std::to_string(6 * NUV_SLOT_SIZE);
    BOOST_TEST(captured_stdout([&] { s.print(); }) ==
               line + "plugin_name   = Kinds\nfield_name    = s\nbyte_offset   = " + offset +
                   "\nvalue         = ab\nstring_length = 4\ndata_type     = STRING\n" + line + "\n");
    BOOST_TEST(captured_stdout([&] { f.print(); }) ==
               line + "plugin_name   = Kinds\nfield_name    = f\nbyte_offset   = " + std::to_string(NUV_SLOT_SIZE) +
                   "\nvalue         = 1.500000\ndata_type     = FLOAT\n" + line + "\n");
    BOOST_TEST(captured_stdout([&] { none.print(); }) ==
               line + "plugin_name   = \nfield_name    = \nbyte_offset   = 0\n" + line + "\n");
}
