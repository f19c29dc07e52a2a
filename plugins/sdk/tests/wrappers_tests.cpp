// The scene object wrappers against the host stand-in: typed lookups, navigation, and the
// methods that do more than forward one call (clocks, pools, sensors, images, keyframes,
// projectors, viewports, scenes, screen to plane).
#include <boost/test/unit_test.hpp>

#include "nuv/stand_in.hpp"
#include "nuvutil/math.hpp"
#include "nuvutil/objects.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds scene "main" with Root, which holds A and B. A Probe function in A is made the current
// instance, so every own() lookup resolves from A and its parts. Probe is defined ahead of the
// add_function that names it.
struct wrapper_fixture {
    // These are the ids of the scene, Root, A, B and the Probe function, filled in by the
    // constructor.
    int scene, root, a, b, own;
    wrapper_fixture() {
        nuvhost::reset();
        nuvhost::define_builtin("Probe", {});
        scene = nuvhost::add_scene("main");
        root = nuvhost::add_container(scene, "Root");
        a = nuvhost::add_container(root, "A");
        b = nuvhost::add_container(root, "B");
        own = nuvhost::add_function(a, "Probe");
        nuvhost::set_current_instance(own);
    }
    ~wrapper_fixture() { nuvhost::reset(); }
    // The journal size lets a case check that a call added no entry. The last entry shows the
    // exact call a wrapper made.
    std::size_t journal_size() { return nuvhost::the_record().journal.size(); }
    std::string last() { return nuvhost::the_record().journal.back(); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(typed_lookups_agree_from_own_container_path_and_object, wrapper_fixture) {
    // A default-built object holds -1 and is not valid.
    BOOST_TEST(nuvutil::object().id() == -1);
    BOOST_TEST(!nuvutil::object().valid());
    // The own container is A because the Probe instance sits in it. The "$Root$A" path, the
    // "#<id>" form and a global name lookup must all land on the same ids.
    nuvutil::container c = nuvutil::container::own();
    BOOST_TEST(c.id() == a);
    BOOST_TEST(nuvutil::container("$Root$A").id() == a);
    BOOST_TEST(nuvutil::container(("#" + std::to_string(b)).c_str()).id() == b);
    BOOST_TEST(nuvutil::container::global("B").id() == b);
    BOOST_TEST(nuvutil::position::own().valid());
    BOOST_TEST(nuvutil::position::own().id() == nuvutil::position::of(c).id());
    BOOST_TEST(nuvutil::position::at("$Root$A").id() == nuvutil::position::of(c).id());
    // Position and scaling are distinct parts of one container, so their ids differ. A has no
    // geometry, so geometry::own is not valid.
    BOOST_TEST(nuvutil::scaling::of(c).id() != nuvutil::position::of(c).id());
    BOOST_TEST(!nuvutil::geometry::own().valid());
    // set writes through to the host, and a scaling that was never set reads back as 1, 1, 1.
    BOOST_TEST(nuvutil::position::of(c).set(1, 2, 3));
    BOOST_TEST(nuvhost::position_of(a) == (std::vector<float>{1, 2, 3}));
    float sx = 0, sy = 0, sz = 0;
    BOOST_TEST(nuvutil::scaling::own().get(sx, sy, sz));
    BOOST_TEST((sx == 1 && sy == 1 && sz == 1));

    // Navigation moves the wrapper itself. level_down from Root lands on A, next steps to B, and
    // one more next leaves -1.
    nuvutil::container walk(root);
    BOOST_TEST(walk.level_down());
    BOOST_TEST(walk.id() == a);
    walk.next();
    BOOST_TEST(walk.id() == b);
    walk.next();
    BOOST_TEST(walk.id() == -1);

    // add_after fills the empty wrapper with the new container and places it between A and B.
    nuvutil::container added;
    BOOST_TEST(c.add_after(added));
    BOOST_TEST(nuvhost::children_of(root) == (std::vector<int>{a, added.id(), b}));
    nuvutil::scene s = nuvutil::scene::own();
    nuvutil::container first, second;
    // Root is the scene's root. Container number 1 does not exist, and the failed get leaves
    // second invalid.
    BOOST_TEST(s.get_root(first));
    BOOST_TEST(first.id() == root);
    BOOST_TEST(!s.get_container(1, second));
    BOOST_TEST(!second.valid());
    nuvutil::vec3 v(9, 9, 9);
    // What is set at s2v index 2 reads back unchanged, while a default scene wrapper fails the
    // center query.
    BOOST_TEST(s.s2v_set_pos(2, nuvutil::vec3(1, 2, 3)));
    BOOST_TEST(s.s2v_get_pos(2, v));
    BOOST_TEST((v.x == 1 && v.y == 2 && v.z == 3));
    BOOST_TEST(!nuvutil::scene().s2v_get_center(2, v));
}

BOOST_FIXTURE_TEST_CASE(clocks_split_and_join_time, wrapper_fixture) {
    nuvutil::clock c(nuvhost::add_clock(0));
    // 1 h 2 min 3 s and 50 hundredths join into 3600 + 120 + 3 + 0.5 = 3723.5 seconds on the host,
    // then split back into the same parts.
    BOOST_TEST(c.set_time(1, 2, 3, 50));
    BOOST_TEST(nuvhost::clock_time(c.id()) == 3723.5);
    int h = 0, m = 0, s = 0;
    double hundredths = 0;
    BOOST_TEST(c.get_time(h, m, s, hundredths));
    BOOST_TEST((h == 1 && m == 2 && s == 3));
    BOOST_TEST(std::fabs(hundredths - 50) < 1e-6);
    BOOST_TEST(nuvutil::clock().set_time(1, 0, 0, 0) == 0);
    // The seconds themselves, as the host keeps them.
    double seconds = 0;
    BOOST_TEST(c.get_time(seconds));
    BOOST_TEST(seconds == 3723.5);
    // 59.25 s splits into 0 h 0 min 59 s and 25 hundredths. The hundredths are compared with a
    // tolerance.
    BOOST_TEST(c.set_time(59.25));
    BOOST_TEST((c.get_time(h, m, s, hundredths) && h == 0 && m == 0 && s == 59));
    BOOST_TEST(std::fabs(hundredths - 25) < 1e-6);
}

BOOST_FIXTURE_TEST_CASE(pools_save_items_by_name, wrapper_fixture) {
    // A pool the host does not have answers 0 to create and remove and adds nothing to the
    // journal.
    nuvutil::pool missing("nowhere");
    std::size_t before = journal_size();
    BOOST_TEST(missing.create("x") == 0);
    BOOST_TEST(missing.remove("x") == 0);
    BOOST_TEST(journal_size() == before);

    nuvhost::add_pool("images", 4);
    nuvutil::pool p("images");
    BOOST_TEST(nuvutil::pool::pool_exists("images"));
    BOOST_TEST(p.create("logo"));
    int item = p.item();
    BOOST_TEST(p.exists("logo"));
    // get copies "logo" under the name "copy" without changing the item the wrapper holds.
    BOOST_TEST(p.get("logo", "copy"));
    BOOST_TEST(p.item() == item);
    BOOST_TEST(p.exists("copy"));
    before = journal_size();
    // Removing a name the pool lacks returns 0 and writes no journal entry. Removing one it has
    // returns 1.
    BOOST_TEST(p.remove("other") == 0);
    BOOST_TEST(journal_size() == before);
    BOOST_TEST(p.remove("copy") == 1);
    nuvutil::object read;
    // read_4 fills read with the item made by create. read_2 on the same name returns 0, and done
    // empties read back to -1.
    BOOST_TEST(p.read_4("logo", read));
    BOOST_TEST(read.id() == item);
    BOOST_TEST(p.read_2("logo", read) == 0);
    BOOST_TEST(p.done(read));
    BOOST_TEST(read.id() == -1);
    // The copy reports the number 4 given to add_pool, and both the copy and p report no item (-1)
    // afterwards.
    nuvutil::pool taken(p);
    BOOST_TEST(taken.number() == 4);
    BOOST_TEST(taken.item() == -1);
    BOOST_TEST(p.item() == -1);
}

BOOST_FIXTURE_TEST_CASE(sensors_images_and_keyframes, wrapper_fixture) {
    nuvutil::sensor s;
    BOOST_TEST(!s.valid());
    // The sensor-name setter is made to fail. create reports failure, but the sensor object
    // already exists, and it stops at that call, so the channel name is never set.
    nuvhost::fail("_api__set_sensor_sensor_name");
    BOOST_TEST(!s.create("tracker", "pan", 3));
    BOOST_TEST(s.valid());
    BOOST_TEST(nuvhost::calls_of("_api__set_sensor_sensor_name") == 1u);  // stopped there
    BOOST_TEST(nuvhost::calls_of("_api__set_sensor_channel_name") == 0u);

    nuvutil::image i;
    BOOST_TEST(i.create(1, 2, 3));
    BOOST_TEST(i.valid());
    BOOST_TEST(i.save());
    // save journals the image id followed by 0, and clear_sub_scene journals -999 as the scene
    // argument.
    BOOST_TEST(last() == "save_image " + std::to_string(i.id()) + " 0");
    BOOST_TEST(i.clear_sub_scene());
    BOOST_TEST(last() == "image_set_subScene_scene " + std::to_string(i.id()) + " -999");
    // A refused create leaves the wrapper at -1.
    nuvhost::fail("_api__create_image");
    nuvutil::image refused;
    BOOST_TEST(!refused.create(1, 2, 3));
    BOOST_TEST(refused.id() == -1);

    // Each row pairs a code given to add_keyframe with the kind get_type must report. The handle
    // getters bind the key's own id with component 2 for get_xyz_handle(2, h) and component 0 for
    // get_float_handle.
    struct {
        int code, kind;
    } table[] = {{13, 4}, {14, 6}, {19, 6}, {22, 6},  {15, 3},   {16, 2},   {17, 1},
                 {20, 5}, {21, 7}, {80, 8}, {101, 9}, {110, 10}, {116, 11}, {18, 0}};
    for (auto const& k : table) {
        nuvutil::keyframe key(nuvhost::add_keyframe(k.code));
        int kind = -1;
        BOOST_TEST(key.get_type(kind));
        BOOST_TEST(kind == k.kind);
        nuvutil::keyframe_handle h;
        BOOST_TEST(key.get_xyz_handle(2, h));
        BOOST_TEST((h.id() == key.id() && h.component() == 2));
        BOOST_TEST(key.get_float_handle(h));
        BOOST_TEST((h.id() == key.id() && h.component() == 0));
    }
}

BOOST_FIXTURE_TEST_CASE(projectors_and_viewports_without_handle_stay_silent, wrapper_fixture) {
    std::size_t before = journal_size();
    // A default projector and viewport -2 make no host call and return 0, while viewport 0 answers
    // 1.
    BOOST_TEST(nuvutil::projector().set_mask(3) == 0);
    BOOST_TEST(nuvutil::viewport(-2).set_active(1) == 0);
    BOOST_TEST(journal_size() == before);
    BOOST_TEST(nuvutil::viewport(0).set_active(1) == 1);

    nuvutil::projector p;
    // own() returns 0 while A has no projector. Once A gets one, own() binds the wrapper to A's
    // id.
    BOOST_TEST(p.own() == 0);
    BOOST_TEST(p.id() == -1);
    nuvhost::give_projector(a, true, false);
    nuvhost::give_projector(b, true, false);
    nuvhost::set_projector_values(a, 5, 30.0f);
    BOOST_TEST(p.own() == 1);
    BOOST_TEST(p.id() == a);
    // set_projector copies p's mask (5) and fov (30) onto B's projector and moves p to B.
    BOOST_TEST(nuvutil::container(b).set_projector(p) == 1);
    BOOST_TEST(nuvhost::projector_mask(b) == 5);
    BOOST_TEST(nuvhost::projector_fov(b) == 30.0f);
    BOOST_TEST(p.id() == b);
    nuvutil::projector none;
    // The call returns 0 for an empty projector and for Root, which has no projector part. A was
    // given only a projector, so it has no projection target.
    BOOST_TEST(nuvutil::container(b).set_projector(none) == 0);
    BOOST_TEST(nuvutil::container(root).set_projector(p) == 0);
    nuvutil::projection_target t;
    BOOST_TEST(nuvutil::container(a).get_projection_target(t) == 0);
}

// A container's projector and projection target are made and taken away; taking away one it does
// not have, or asking a dead handle, fails.
BOOST_FIXTURE_TEST_CASE(projector_parts_are_made_and_taken_away_once, wrapper_fixture) {
    nuvutil::container c(a);
    // has_projector is checked after each step, so a delete that returns 1 is shown to have
    // removed the part.
    BOOST_TEST(c.delete_projector() == 0);
    BOOST_TEST(c.create_projector() == 1);
    BOOST_TEST(c.has_projector() == 1);
    BOOST_TEST(c.delete_projector() == 1);
    BOOST_TEST(c.has_projector() == 0);
    BOOST_TEST(c.delete_projector() == 0);
    BOOST_TEST(c.delete_projection_target() == 0);
    BOOST_TEST(c.create_projection_target() == 1);
    BOOST_TEST(c.delete_projection_target() == 1);
    BOOST_TEST(c.delete_projection_target() == 0);
    BOOST_TEST(nuvutil::container(-1).create_projector() == 0);
}

BOOST_FIXTURE_TEST_CASE(screen_to_plane_meets_the_containers_plane, wrapper_fixture) {
    nuvutil::vec3 out;
    // Without a container, the screen point passes through as x and y.
    BOOST_TEST(nuvutil::screen_to_plane(nullptr, 3, 4, out) == 1);
    BOOST_TEST((out.x == 3 && out.y == 4));

    // Camera at (0, 0, 10) looking through (1, 2, 5) onto the plane z = 0 of container A.
    nuvutil::camera::by_number(-1).set_position(0, 0, 10);
    // From the camera at (0, 0, 10), the point (1, 2, 5) gives the direction (1, 2, -5), which
    // reaches z = 0 after two such steps.
    nuvhost::set_unproject_result(1, 1, 2, 5);
    nuvutil::container c(a);
    BOOST_TEST(nuvutil::screen_to_plane(&c, 100, 200, out) == 1);
    // The journal shows unproject called with 0, A's id and the unchanged screen point.
    BOOST_TEST(last() == "unproject 0 " + std::to_string(a) + " 100 200");
    // The crossing is (2, 4, 0); it comes back relative to the camera's position.
    BOOST_TEST((std::fabs(out.x - 2) < 1e-4 && std::fabs(out.y - 4) < 1e-4 && std::fabs(out.z + 10) < 1e-4));
}

BOOST_FIXTURE_TEST_CASE(a_wrapper_without_a_handle_asks_the_host_only_where_the_rule_says, wrapper_fixture) {
    // A default wrapper holds -1 and is not valid: the host is asked, and says so.
    unsigned asked = nuvhost::calls_of("_api__object_valid");
    // Only valid() reaches the host here. id() reads the held -1, so the count rises by exactly
    // one.
    BOOST_TEST(nuvutil::material().id() == -1);
    BOOST_TEST(!nuvutil::material().valid());
    BOOST_TEST(nuvhost::calls_of("_api__object_valid") == asked + 1);

    // Clocks (but for the direction pair), projectors and viewports without a handle give 0 and
    // make no host call at all.
    const unsigned before = nuvhost::total_calls();
    int h = 0, m = 0, s = 0;
    double hh = 0, t = 0;
    float fov = 0;
    int mask = 0;
    BOOST_TEST(nuvutil::clock().set_time(1, 2, 3, 50) == 0);
    BOOST_TEST(nuvutil::clock().get_time(h, m, s, hh) == 0);
    BOOST_TEST(nuvutil::clock().set_time(5.0) == 0);
    BOOST_TEST(nuvutil::clock().get_time(t) == 0);
    BOOST_TEST(nuvutil::clock().start() == 0);
    BOOST_TEST(nuvutil::clock().get_limit(t) == 0);
    BOOST_TEST(nuvutil::projector().get_fov(fov) == 0);
    BOOST_TEST(nuvutil::projector().clear_mask() == 0);
    BOOST_TEST(nuvutil::projection_target().get_mask(mask) == 0);
    BOOST_TEST(nuvutil::viewport(-1).set_active(1) == 0);
    BOOST_TEST(nuvutil::viewport(-3).get_mask(mask) == 0);
    BOOST_TEST(nuvhost::total_calls() == before);
    int direction = 0;
    // get_direction is the exception and makes exactly one host call.
    nuvutil::clock().get_direction(direction);
    BOOST_TEST(nuvhost::total_calls() == before + 1);
}

BOOST_FIXTURE_TEST_CASE(a_path_with_a_hash_is_an_object_id_not_a_path, wrapper_fixture) {
    // A "#" prefix routes to the id lookup and skips the path call, while a "$" path does the
    // opposite.
    const unsigned by_id = nuvhost::calls_of("_api__get_objectid_from_objectid");
    const unsigned by_path = nuvhost::calls_of("_api__get_objectid");
    BOOST_TEST(nuvutil::container(("#" + std::to_string(b)).c_str()).id() == b);
    BOOST_TEST(nuvhost::calls_of("_api__get_objectid_from_objectid") == by_id + 1);
    BOOST_TEST(nuvhost::calls_of("_api__get_objectid") == by_path);
    BOOST_TEST(nuvutil::container("$Root$B").id() == b);
    BOOST_TEST(nuvhost::calls_of("_api__get_objectid") == by_path + 1);
}

BOOST_FIXTURE_TEST_CASE(the_add_modes_and_neighbour_codes_are_fixed_per_method, wrapper_fixture) {
    nuvutil::container ca(a), before, after, below;
    // before and after place the new container around A among Root's children, and below makes it
    // A's child.
    BOOST_TEST(ca.add_before(before));
    BOOST_TEST(ca.add_after(after));
    BOOST_TEST(ca.add_below(below));
    BOOST_TEST(nuvhost::children_of(root) == (std::vector<int>{before.id(), a, after.id(), b}));
    BOOST_TEST(nuvhost::children_of(a) == (std::vector<int>{below.id()}));
    struct {
        nuvutil::container c;
        int next, prev, child;
    } rows[] = {{ca, 1, 1, 1}, {before, 1, 0, 0}, {nuvutil::container(b), 0, 1, 0}, {below, 0, 0, 0}};
    for (auto const& r : rows) {
        BOOST_TEST(r.c.has_next() == r.next);
        BOOST_TEST(r.c.has_prev() == r.prev);
        BOOST_TEST(r.c.has_child() == r.child);
    }
}

BOOST_FIXTURE_TEST_CASE(function_plugins_copy_up_to_max_or_through_the_first_end_mark, wrapper_fixture) {
    int c = nuvhost::add_container(root, "C");
    int f[3] = {nuvhost::add_function(c, "Probe"), nuvhost::add_function(c, "Probe"),
                nuvhost::add_function(c, "Probe")};
    int list[16];
    std::fill(list, list + 16, 99);
    // With room for 16, the three ids are copied and closed by -1, and 99 survives after the mark.
    // With room for 2, only the first two are copied. A default container returns 0.
    BOOST_TEST(nuvutil::container(c).get_function_plugins(list, 16) == 1);
    BOOST_TEST((list[0] == f[0] && list[1] == f[1] && list[2] == f[2] && list[3] == -1));
    BOOST_TEST(list[4] == 99);  // nothing after the end mark
    int two[2] = {99, 99};
    BOOST_TEST(nuvutil::container(c).get_function_plugins(two, 2) == 1);
    BOOST_TEST((two[0] == f[0] && two[1] == f[1]));
    BOOST_TEST(nuvutil::container().get_function_plugins(list, 16) == 0);
}

BOOST_FIXTURE_TEST_CASE(unproject_and_the_scene_forms_pass_handles_and_minus_999, wrapper_fixture) {
    nuvhost::set_unproject_result(1, 4, 5, 6);
    nuvutil::vec3 out;
    nuvutil::container c(a);
    // The mode and A's id reach the host as given, and out takes the host's point (4, 5, 6). A
    // null container is sent as 0.
    BOOST_TEST(nuvutil::unproject(2, &c, 10, 20, out) == 1);
    BOOST_TEST(last() == "unproject 2 " + std::to_string(a) + " 10 20");
    BOOST_TEST((out.x == 4 && out.y == 5 && out.z == 6));
    BOOST_TEST(nuvutil::unproject(2, nullptr, 10, 20, out) == 1);
    BOOST_TEST(last() == "unproject 2 0 10 20");

    nuvutil::scene shown;
    // Slot 1 holds the scene until clear_scene empties it; get then fails and resets shown to -1.
    // set_scene_by_id refuses a container id.
    BOOST_TEST(nuvutil::get_scene(1, shown));
    BOOST_TEST(shown.id() == scene);
    BOOST_TEST(nuvutil::clear_scene(1));
    BOOST_TEST(!nuvutil::get_scene(1, shown));
    BOOST_TEST(shown.id() == -1);
    BOOST_TEST(nuvutil::set_scene_by_id(1, nuvutil::scene(scene)));
    BOOST_TEST(nuvutil::get_scene(1, shown));
    BOOST_TEST(!nuvutil::set_scene_by_id(1, nuvutil::scene(a)));  // a container is no scene

    nuvutil::image picture;
    BOOST_TEST(picture.create(4, 2, 1));
    BOOST_TEST(nuvutil::set_foreground_image(picture));
    nuvutil::image front;
    BOOST_TEST(nuvutil::get_foreground_image(front));
    BOOST_TEST(front.id() == picture.id());
    BOOST_TEST(nuvutil::clear_foreground_image());
    BOOST_TEST(!nuvutil::get_foreground_image(front));

    BOOST_TEST(picture.set_subScene_scene(nuvutil::scene(scene)));
    nuvutil::scene sub;
    BOOST_TEST(picture.get_subScene_scene(sub));
    BOOST_TEST(sub.id() == scene);
    BOOST_TEST(picture.clear_sub_scene());
    BOOST_TEST(!picture.get_subScene_scene(sub));
    int bytes = 0;
    // The 4 by 2 image created with 1 must report 4 · 2 · 4 = 32 bytes.
    BOOST_TEST(picture.get_data_size(bytes));
    BOOST_TEST(bytes == 4 * 2 * 4);
}

BOOST_FIXTURE_TEST_CASE(parts_animations_channels_and_keyframes_are_made_and_retired, wrapper_fixture) {
    nuvutil::container c(a);
    nuvutil::alpha none;
    // A has no alpha until create_alpha. own() and of(c) then agree because the current instance
    // sits in A.
    BOOST_TEST(!c.get_alpha(none));
    BOOST_TEST(c.create_alpha("ALPHA*fade"));
    BOOST_TEST(nuvutil::alpha::of(c).valid());
    BOOST_TEST(nuvutil::alpha::own().id() == nuvutil::alpha::of(c).id());
    BOOST_TEST(c.set_alpha_value(0.25f));
    float value = 0;
    BOOST_TEST(nuvutil::alpha::of(c).get(value));
    BOOST_TEST(value == 0.25f);
    // After delete_alpha, a wrapper taken earlier is no longer valid, and a second delete fails.
    nuvutil::alpha made = nuvutil::alpha::of(c);
    BOOST_TEST(c.delete_alpha());
    BOOST_TEST(!made.valid());
    BOOST_TEST(!c.delete_alpha());

    nuvutil::position p = nuvutil::position::of(c);
    nuvutil::animation anim;
    BOOST_TEST(!p.get_animation(anim));
    BOOST_TEST(p.create_animation());
    BOOST_TEST(p.get_animation(anim));
    nuvutil::channel ch;
    BOOST_TEST(anim.add_channel("x", ch));
    nuvutil::keyframe k1, k2;
    // The keyframes are added out of time order (10 before 5), yet index 0 must be the one at time
    // 5.
    BOOST_TEST(ch.add_keyframe(10, 17, k2));
    BOOST_TEST(ch.add_keyframe(5, 13, k1));
    nuvutil::keyframe first;
    BOOST_TEST(ch.get_keyframe(0, first));
    BOOST_TEST(first.id() == k1.id());  // kept in the order of times
    BOOST_TEST(k1.set_float_value(-2));
    BOOST_TEST(k2.set_float_value(3));
    float lo = 0, hi = 0;
    // The minimum and maximum come from the values -2 and 3, not from the times.
    BOOST_TEST((ch.get_minimum(lo) && ch.get_maximum(hi)));
    BOOST_TEST((lo == -2 && hi == 3));
    // k2 starts at time 10; moving by 1 makes 11, and scaling by 2 makes 22.
    BOOST_TEST(anim.move_keyframes(1));
    BOOST_TEST(anim.scale_keyframes(2));
    float t = 0;
    BOOST_TEST(k2.get_time(t));
    BOOST_TEST(t == 22);
    // Deleting the animation retires its channel and keyframes along with it.
    BOOST_TEST(p.delete_animation());
    BOOST_TEST((!anim.valid() && !ch.valid() && !k1.valid()));
}

BOOST_FIXTURE_TEST_CASE(each_typed_lookup_passes_its_class_property_and_type_code, wrapper_fixture) {
    const nuvutil::container c(a);
    const std::string at = "from_id " + std::to_string(a) + " ";
    const struct {
        const char* what;
        std::function<int()> look_up;
        std::string first;
    } rows[] = {
        {"container own", [] { return nuvutil::container::own().id(); }, "local  2"},
        {"container path", [] { return nuvutil::container("$Root$A").id(); }, "path $Root$A  2"},
        {"container of", [&] { return nuvutil::container::of(c).id(); }, at + " 2"},
        {"container global", [] { return nuvutil::container::global("A").id(); }, "global A  2"},
        {"position", [&] { return nuvutil::position::of(c).id(); }, at + "TRANSFORMATION*POSITION 3"},
        {"position own", [] { return nuvutil::position::own().id(); }, "local TRANSFORMATION*POSITION 3"},
        {"position path", [] { return nuvutil::position::at("$Root$A").id(); },
         "path $Root$A TRANSFORMATION*POSITION 3"},
        {"rotation", [&] { return nuvutil::rotation::of(c).id(); }, at + "TRANSFORMATION*ROTATION 4"},
        {"scaling", [&] { return nuvutil::scaling::of(c).id(); }, at + "TRANSFORMATION*SCALING 5"},
        {"center", [&] { return nuvutil::center::at("$Root$A").id(); }, "path $Root$A TRANSFORMATION*CENTER 6"},
        {"mask", [&] { return nuvutil::mask::of(c).id(); }, at + "MASK_SOURCE 8"},
        {"mask target", [] { return nuvutil::mask_target::own().id(); }, "local MASK_TARGET 9"},
        {"material", [&] { return nuvutil::material::of(c).id(); }, at + "MATERIAL 10"},
        {"expert", [] { return nuvutil::expert::own().id(); }, "local EXPERT 11"},
        {"texture", [] { return nuvutil::texture::at("$Root$A").id(); }, "path $Root$A TEXTURE 33"},
        {"director", [&] { return nuvutil::director::of(c).id(); }, at + "DIRECTOR 41"},
        {"alpha", [&] { return nuvutil::alpha::of(c).id(); }, at + "ALPHA 45"},
        {"key", [] { return nuvutil::key::own().id(); }, "local KEY 47"},
        {"geometry", [&] { return nuvutil::geometry::of(c).id(); }, at + "GEOM 50"},
        {"clipper", [] { return nuvutil::clipper::own().id(); }, "local CLIPPER 96"},
        {"clipper by number", [] { return nuvutil::clipper::by_number(0).id(); }, "clipper 0 CLIPPER 95"},
        {"clipper target", [&] { return nuvutil::clipper_target::of(c).id(); }, at + "CLIPPER_TARGET 96"},
        {"window mask", [] { return nuvutil::window_mask::own().id(); }, "local WINDOW_MASK 104"},
        {"camera", [] { return nuvutil::camera::own().id(); }, "camera local RENDERCAMERA 62"},
        {"camera by number", [] { return nuvutil::camera::by_number(0).id(); }, "camera 0 RENDERCAMERA 62"},
        {"light", [] { return nuvutil::light::own().id(); }, "light local LIGHT 12"},
        {"light by number", [] { return nuvutil::light::by_number(0).id(); }, "light 0 LIGHT 12"},
        {"scene", [] { return nuvutil::scene::own().id(); }, "scene SCENE 0"},
    };
    // Each expected string is the first lookup the host records, space-separated: how it was
    // asked, the target, the property and the number. An empty property leaves a double space.
    for (auto const& r : rows) {
        // Clearing per row makes front() this row's first lookup, even when a wrapper makes
        // several.
        nuvhost::the_record().lookups.clear();
        r.look_up();
        BOOST_TEST_CONTEXT(r.what) {
            BOOST_TEST_REQUIRE(!nuvhost::the_record().lookups.empty());
            BOOST_TEST(nuvhost::the_record().lookups.front() == r.first);
        }
    }
    // Parts a container holds are found by their property.
    BOOST_TEST(c.create_window_mask("WINDOW_MASK*w"));
    BOOST_TEST(nuvutil::window_mask::own().valid());
    BOOST_TEST(nuvutil::light::own().valid());
    BOOST_TEST(nuvutil::camera::own().id() == nuvutil::camera::by_number(-1).id());
}
