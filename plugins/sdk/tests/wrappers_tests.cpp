// The scene object wrappers against the host stand-in: typed lookups, navigation, and the
// methods that do more than forward one call (clocks, pools, sensors, images, keyframes,
// projectors, viewports, scenes, screen to plane).
#include <boost/test/unit_test.hpp>

#include "nuv/stand_in.hpp"
#include "nuvutil/math.hpp"
#include "nuvutil/objects.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct wrapper_fixture {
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
    std::size_t journal_size() { return nuvhost::the_record().journal.size(); }
    std::string last() { return nuvhost::the_record().journal.back(); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(typed_lookups_agree_from_own_container_path_and_object, wrapper_fixture) {
    BOOST_TEST(nuvutil::object().id() == -1);
    BOOST_TEST(!nuvutil::object().valid());
    nuvutil::container c = nuvutil::container::own();
    BOOST_TEST(c.id() == a);
    BOOST_TEST(nuvutil::container("$Root$A").id() == a);
    BOOST_TEST(nuvutil::container(("#" + std::to_string(b)).c_str()).id() == b);
    BOOST_TEST(nuvutil::container::global("B").id() == b);
    BOOST_TEST(nuvutil::position::own().valid());
    BOOST_TEST(nuvutil::position::own().id() == nuvutil::position::of(c).id());
    BOOST_TEST(nuvutil::position::at("$Root$A").id() == nuvutil::position::of(c).id());
    BOOST_TEST(nuvutil::scaling::of(c).id() != nuvutil::position::of(c).id());
    BOOST_TEST(!nuvutil::geometry::own().valid());
    BOOST_TEST(nuvutil::position::of(c).set(1, 2, 3));
    BOOST_TEST(nuvhost::position_of(a) == (std::vector<float>{1, 2, 3}));
    float sx = 0, sy = 0, sz = 0;
    BOOST_TEST(nuvutil::scaling::own().get(sx, sy, sz));
    BOOST_TEST((sx == 1 && sy == 1 && sz == 1));

    nuvutil::container walk(root);
    BOOST_TEST(walk.level_down());
    BOOST_TEST(walk.id() == a);
    walk.next();
    BOOST_TEST(walk.id() == b);
    walk.next();
    BOOST_TEST(walk.id() == -1);

    nuvutil::container added;
    BOOST_TEST(c.add_after(added));
    BOOST_TEST(nuvhost::children_of(root) == (std::vector<int>{a, added.id(), b}));
    nuvutil::scene s = nuvutil::scene::own();
    nuvutil::container first, second;
    BOOST_TEST(s.get_root(first));
    BOOST_TEST(first.id() == root);
    BOOST_TEST(!s.get_container(1, second));
    BOOST_TEST(!second.valid());
    nuvutil::vec3 v(9, 9, 9);
    BOOST_TEST(s.s2v_set_pos(2, nuvutil::vec3(1, 2, 3)));
    BOOST_TEST(s.s2v_get_pos(2, v));
    BOOST_TEST((v.x == 1 && v.y == 2 && v.z == 3));
    BOOST_TEST(!nuvutil::scene().s2v_get_center(2, v));
}

BOOST_FIXTURE_TEST_CASE(clocks_split_and_join_time, wrapper_fixture) {
    nuvutil::clock c(nuvhost::add_clock(0));
    BOOST_TEST(c.set_time(1, 2, 3, 50));
    BOOST_TEST(nuvhost::clock_time(c.id()) == 3723.5);
    int h = 0, m = 0, s = 0;
    double hundredths = 0;
    BOOST_TEST(c.get_time(h, m, s, hundredths));
    BOOST_TEST((h == 1 && m == 2 && s == 3));
    BOOST_TEST(std::fabs(hundredths - 50) < 1e-6);
    BOOST_TEST(nuvutil::clock().set_time(1, 0, 0, 0) == 0);
}

BOOST_FIXTURE_TEST_CASE(pools_save_items_by_name, wrapper_fixture) {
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
    BOOST_TEST(p.get("logo", "copy"));
    BOOST_TEST(p.item() == item);
    BOOST_TEST(p.exists("copy"));
    before = journal_size();
    BOOST_TEST(p.remove("other") == 0);
    BOOST_TEST(journal_size() == before);
    BOOST_TEST(p.remove("copy") == 1);
    nuvutil::object read;
    BOOST_TEST(p.read_4("logo", read));
    BOOST_TEST(read.id() == item);
    BOOST_TEST(p.read_2("logo", read) == 0);
    BOOST_TEST(p.done(read));
    BOOST_TEST(read.id() == -1);
    nuvutil::pool taken(p);
    BOOST_TEST(taken.number() == 4);
    BOOST_TEST(taken.item() == -1);
    BOOST_TEST(p.item() == -1);
}

BOOST_FIXTURE_TEST_CASE(sensors_images_and_keyframes, wrapper_fixture) {
    nuvutil::sensor s;
    BOOST_TEST(!s.valid());
    nuvhost::fail("_api__set_sensor_sensor_name");
    BOOST_TEST(!s.create("tracker", "pan", 3));
    BOOST_TEST(s.valid());
    BOOST_TEST(nuvhost::calls_of("_api__set_sensor_sensor_name") == 1u);  // stopped there
    BOOST_TEST(nuvhost::calls_of("_api__set_sensor_channel_name") == 0u);

    nuvutil::image i;
    BOOST_TEST(i.create(1, 2, 3));
    BOOST_TEST(i.valid());
    BOOST_TEST(i.save());
    BOOST_TEST(last() == "save_image " + std::to_string(i.id()) + " 0");
    BOOST_TEST(i.clear_sub_scene());
    BOOST_TEST(last() == "image_set_subScene_scene " + std::to_string(i.id()) + " -999");
    nuvhost::fail("_api__create_image");
    nuvutil::image refused;
    BOOST_TEST(!refused.create(1, 2, 3));
    BOOST_TEST(refused.id() == -1);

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
    BOOST_TEST(nuvutil::projector().set_mask(3) == 0);
    BOOST_TEST(nuvutil::viewport(-2).set_active(1) == 0);
    BOOST_TEST(journal_size() == before);
    BOOST_TEST(nuvutil::viewport(0).set_active(1) == 1);

    nuvutil::projector p;
    BOOST_TEST(p.own() == 0);
    BOOST_TEST(p.id() == -1);
    nuvhost::give_projector(a, true, false);
    nuvhost::give_projector(b, true, false);
    nuvhost::set_projector_values(a, 5, 30.0f);
    BOOST_TEST(p.own() == 1);
    BOOST_TEST(p.id() == a);
    BOOST_TEST(nuvutil::container(b).set_projector(p) == 1);
    BOOST_TEST(nuvhost::projector_mask(b) == 5);
    BOOST_TEST(nuvhost::projector_fov(b) == 30.0f);
    BOOST_TEST(p.id() == b);
    nuvutil::projector none;
    BOOST_TEST(nuvutil::container(b).set_projector(none) == 0);
    BOOST_TEST(nuvutil::container(root).set_projector(p) == 0);
    nuvutil::projection_target t;
    BOOST_TEST(nuvutil::container(a).get_projection_target(t) == 0);
}

BOOST_FIXTURE_TEST_CASE(screen_to_plane_meets_the_containers_plane, wrapper_fixture) {
    nuvutil::vec3 out;
    BOOST_TEST(nuvutil::screen_to_plane(nullptr, 3, 4, out) == 1);
    BOOST_TEST((out.x == 3 && out.y == 4));

    // Camera at (0, 0, 10) looking through (1, 2, 5) onto the plane z = 0 of container A.
    nuvutil::camera::by_number(-1).set_position(0, 0, 10);
    nuvhost::set_unproject_result(1, 1, 2, 5);
    nuvutil::container c(a);
    BOOST_TEST(nuvutil::screen_to_plane(&c, 100, 200, out) == 1);
    BOOST_TEST(last() == "unproject 0 " + std::to_string(a) + " 100 200");
    // The crossing is (2, 4, 0); it comes back relative to the camera's position.
    BOOST_TEST((std::fabs(out.x - 2) < 1e-4 && std::fabs(out.y - 4) < 1e-4 && std::fabs(out.z + 10) < 1e-4));
}
