// Rectangles recovered from where the eye sees their corners: rectangles in front of, beside,
// behind, above and below the eye, turned and tilted, large and far or small and near; shapes
// given by five lengths; the three-point solver on its own; and the degenerate cases (two
// corners seen in one direction, zero sizes).
#include <boost/test/unit_test.hpp>

#include "nuvutil/rectangle.hpp"

#include <cmath>
#include <vector>

using nuvutil::point_triple;
using nuvutil::vec3;
using nuvutil::view_angles;

namespace {

float distance(vec3 const& a, vec3 const& b) {
    vec3 d = a - b;
    return std::sqrt(d.dot(d));
}

view_angles angles_of(vec3 const& p) {
    view_angles a;
    nuvutil::direction_angles(p, a.elevation, a.heading);
    return a;
}

// The corners A, B, C, D of a width x height rectangle in its own x-y plane (A at the lower
// left, counter-clockwise), centred `at` distance along the direction (elevation, heading) and
// facing the eye, then tilted about its own x and y axes and spun about its normal.
struct placement {
    float elevation, heading, at;
    float tilt_x, tilt_y, spin;
    float width, height;
};

std::vector<vec3> corners_of(placement const& p) {
    nuvutil::matrix m;
    m.translate(nuvutil::direction_from_angles({p.elevation, p.heading}) * p.at);
    m.rotate_y(-p.heading);
    m.rotate_x(-p.elevation);
    m.rotate(vec3(p.tilt_x, p.tilt_y, p.spin));
    const float w = p.width / 2, h = p.height / 2;
    return {vec3(-w, -h, 0).transform(m), vec3(w, -h, 0).transform(m), vec3(w, h, 0).transform(m),
            vec3(-w, h, 0).transform(m)};
}

void check_corners(vec3 const got[4], std::vector<vec3> const& want, float tolerance) {
    const char* names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i)
        BOOST_TEST(distance(got[i], want[static_cast<std::size_t>(i)]) <= tolerance,
                   names[i] << " at " << got[i].x << " " << got[i].y << " " << got[i].z << ", not "
                            << want[static_cast<std::size_t>(i)].x << " " << want[static_cast<std::size_t>(i)].y << " "
                            << want[static_cast<std::size_t>(i)].z);
}

}  // namespace

BOOST_AUTO_TEST_CASE(an_angle_pair_turns_into_the_unit_vector_it_was_read_from) {
    const struct {
        vec3 v;
    } rows[] = {{vec3(0, 0, 1)},  {vec3(1, 0, 0)}, {vec3(-1, 0, 0)},     {vec3(0, 0, -1)}, {vec3(0, 1, 0)},
                {vec3(0, -1, 0)}, {vec3(1, 2, 3)}, {vec3(-2, -1, 0.5f)}, {vec3(3, -4, -5)}};
    for (auto const& r : rows) {
        vec3 want = r.v;
        want.normalize();
        const vec3 got = nuvutil::direction_from_angles(angles_of(r.v));
        BOOST_TEST(distance(got, want) < 1e-5f, r.v.x << " " << r.v.y << " " << r.v.z);
    }
}

BOOST_AUTO_TEST_CASE(a_rectangle_is_recovered_from_wherever_it_is_seen) {
    const struct {
        const char* seen;
        placement p;
    } rows[] = {
        {"ahead, square on", {0, 0, 5, 0, 0, 0, 2, 1}},
        {"ahead, tilted back", {0, 0, 5, 35, 0, 0, 2, 1}},
        {"ahead, turned", {0, 0, 5, 0, -40, 0, 2, 1}},
        {"ahead, spun", {0, 0, 5, 0, 0, 30, 2, 1}},
        {"off centre ahead", {10, 15, 4, 0, 0, 0, 1.5f, 1}},
        {"left", {0, 90, 6, 20, 10, 0, 2, 1}},
        {"right", {0, -90, 6, -15, 25, 5, 1, 2}},
        {"behind", {0, 180, 5, 10, -20, 0, 2, 1}},
        {"above", {60, 0, 5, 0, 30, 0, 2, 1}},
        {"straight above", {89, 45, 5, 20, 0, 10, 2, 1}},
        {"below", {-45, 30, 5, -25, 0, 0, 2, 1}},
        {"below behind, turned every way", {-20, -135, 7, 40, 25, 15, 3, 1}},
        {"edge on, the eye in its plane", {0, 0, 5, 90, 0, 0, 2, 1}},
        {"edge on from the side", {0, 30, 5, 0, 90, 0, 2, 1}},
        {"large and far", {5, -10, 100, 30, 20, 0, 40, 30}},
        {"small and near", {-10, 20, 0.1f, 20, -30, 0, 0.02f, 0.01f}},
    };
    for (auto const& r : rows) {
        BOOST_TEST_CONTEXT(r.seen) {
            std::vector<vec3> const want = corners_of(r.p);
            view_angles seen[4];
            for (int i = 0; i < 4; ++i) seen[i] = angles_of(want[static_cast<std::size_t>(i)]);
            vec3 got[4];
            BOOST_TEST_REQUIRE(nuvutil::rectangle_from_angles(seen, r.p.width, r.p.height, got) == 1);
            check_corners(got, want, 2e-4f * r.p.at);
        }
    }
}

// The five-length entry point recovers any four-cornered shape whose sides and diagonal A-C it
// is given. A kite seen along its axis is the one shape the lengths leave open: it and its
// mirror image across the line of sight to A and C fit equally, and either may come back, each
// corner on its ray and every length kept.
BOOST_AUTO_TEST_CASE(a_shape_of_five_lengths_is_recovered) {
    const struct {
        const char* shape;
        std::vector<vec3> corners;
        bool one_of_two;
    } rows[] = {
        {"trapezoid", {vec3(-1, -1, 5), vec3(1, -1, 5.5f), vec3(0.5f, 1, 6), vec3(-0.5f, 1, 5.5f)}, false},
        {"skew", {vec3(2, 0, 6), vec3(3, 1, 7), vec3(2.5f, 2, 8), vec3(1, 1.5f, 6.5f)}, false},
        {"lopsided", {vec3(0, -1, 4), vec3(1.5f, 0, 4.2f), vec3(0.2f, 2, 5), vec3(-1, 0.3f, 4.5f)}, false},
        {"kite seen along its axis", {vec3(0, -1, 4), vec3(1, 0, 4.5f), vec3(0, 2, 5), vec3(-1, 0, 4.5f)}, true},
    };
    for (auto const& r : rows) {
        BOOST_TEST_CONTEXT(r.shape) {
            auto const& c = r.corners;
            const float lengths[5] = {distance(c[0], c[1]), distance(c[1], c[2]), distance(c[2], c[3]),
                                      distance(c[3], c[0]), distance(c[0], c[2])};
            view_angles seen[4];
            for (int i = 0; i < 4; ++i) seen[i] = angles_of(c[static_cast<std::size_t>(i)]);
            vec3 got[4];
            BOOST_TEST_REQUIRE(nuvutil::rectangle_from_angles(seen, lengths[0], lengths[1], lengths[2], lengths[3],
                                                              lengths[4], got) == 1);
            if (!r.one_of_two) check_corners(got, c, 1e-3f);
            const float kept[5] = {distance(got[0], got[1]), distance(got[1], got[2]), distance(got[2], got[3]),
                                   distance(got[3], got[0]), distance(got[0], got[2])};
            for (int i = 0; i < 5; ++i) BOOST_TEST(std::fabs(kept[i] - lengths[i]) < 1e-3f, "length " << i);
            for (int i = 0; i < 4; ++i) {
                vec3 ray = c[static_cast<std::size_t>(i)], along = got[i];
                ray.normalize();
                along.normalize();
                BOOST_TEST(distance(ray, along) < 1e-5f, "corner " << i);
            }
        }
    }
}

// Every solution lies in front of the eye on the rays, at the distances asked for, none twice,
// and the points the directions were taken from are among them. The points are at the scale the
// rectangle routine works at.
BOOST_AUTO_TEST_CASE(the_three_point_solver_finds_the_points_on_their_rays) {
    const struct {
        const char* what;
        vec3 p[3];
    } rows[] = {
        // p0 p1 is at right angles to ray 0: the depth of p1 is greatest there, and the search
        // meets a touch, found only to about the square root of its tolerance.
        {"a touch", {vec3(0, 0, 500), vec3(100, 0, 500), vec3(0, 100, 500)}},
        {"a plain triangle", {vec3(-100, -100, 400), vec3(200, 0, 600), vec3(0, 300, 500)}},
        {"a small one", {vec3(50, 0, 300), vec3(-50, 20, 310), vec3(0, -40, 280)}},
        {"round the eye", {vec3(400, 100, 100), vec3(-300, 200, 200), vec3(0, -100, -400)}},
        {"two rays opposite", {vec3(0, 0, 200), vec3(0, 0, -300), vec3(100, 100, 0)}},
        // p1 is the foot of p0 on ray 1: its two depths meet there, at the end of the range.
        {"where two depths meet", {vec3(0, 0, 500), vec3(240, 0, 320), vec3(0, 300, 400)}},
        // Rays far apart: three more sets of points fit the distances, each with a point behind
        // the eye, and none of them is taken.
        {"others behind the eye", {vec3(0, 0, 500), vec3(300, 100, 100), vec3(-100, 400, 50)}},
    };
    for (auto const& r : rows) {
        vec3 const* p = r.p;
        BOOST_TEST_CONTEXT(r.what) {
            const float d01 = distance(p[0], p[1]), d12 = distance(p[1], p[2]), d20 = distance(p[2], p[0]);
            std::vector<point_triple> solutions;
            const int count = nuvutil::solve_three_points(p, d01, d12, d20, solutions);
            BOOST_TEST(count == static_cast<int>(solutions.size()));
            BOOST_TEST((count >= 1 && count <= 4));
            bool truth = false;
            for (std::size_t i = 0; i < solutions.size(); ++i) {
                vec3 const* s = solutions[i].p;
                BOOST_TEST(std::fabs(distance(s[0], s[1]) - d01) < 1e-3f);
                BOOST_TEST(std::fabs(distance(s[1], s[2]) - d12) < 1e-3f);
                BOOST_TEST(std::fabs(distance(s[2], s[0]) - d20) < 1e-3f);
                for (int k = 0; k < 3; ++k) {
                    vec3 ray = p[k], along = s[k];
                    ray.normalize();
                    BOOST_TEST(along.normalize() > 0);
                    BOOST_TEST(distance(ray, along) < 1e-5f);
                }
                bool here = true;
                for (int k = 0; k < 3; ++k) here = here && distance(s[k], p[k]) < 1e-4f * distance(p[k], vec3());
                truth = truth || here;
                for (std::size_t j = 0; j < i; ++j) {
                    vec3 const* o = solutions[j].p;
                    BOOST_TEST((distance(s[0], o[0]) + distance(s[1], o[1]) + distance(s[2], o[2])) > 1e-4f);
                }
            }
            BOOST_TEST(truth);
        }
    }
}

BOOST_AUTO_TEST_CASE(the_degenerate_cases_have_no_solution) {
    std::vector<point_triple> solutions(1);
    const vec3 ahead(0, 0, 1), right(1, 0, 1), up(0, 1, 1);
    const struct {
        const char* what;
        vec3 d[3];
        float d01, d12, d20;
    } solver_rows[] = {
        {"two directions coincide", {ahead, vec3(0, 0, 3), up}, 1, 1, 1},
        {"the last and first coincide", {ahead, right, vec3(0, 0, 2)}, 1, 1, 1},
        {"all three coincide", {ahead, ahead, ahead}, 1, 1, 1},
        {"a direction of zero", {ahead, vec3(0, 0, 0), up}, 1, 1, 1},
        {"a distance of zero", {ahead, right, up}, 0, 1, 1},
        {"a negative distance", {ahead, right, up}, 1, 1, -1},
    };
    for (auto const& r : solver_rows) {
        BOOST_TEST_CONTEXT(r.what) {
            BOOST_TEST(nuvutil::solve_three_points(r.d, r.d01, r.d12, r.d20, solutions) == -1);
            BOOST_TEST(solutions.empty());
        }
    }

    // A rectangle whose side A-B lies along the line of sight: A and B are seen in one direction.
    std::vector<vec3> const edge_on = {vec3(0, 0, 5), vec3(0, 0, 7), vec3(0, 1, 7), vec3(0, 1, 5)};
    // A rectangle seen head on.
    std::vector<vec3> const square_on = corners_of({0, 0, 5, 0, 0, 0, 2, 1});
    const struct {
        const char* what;
        std::vector<vec3> const& corners;
        float width, height;
    } rectangle_rows[] = {
        {"two corners in one direction", edge_on, 2, 1},
        {"zero width", square_on, 0, 1},
        {"zero height", square_on, 2, 0},
        {"zero size", square_on, 0, 0},
    };
    for (auto const& r : rectangle_rows) {
        BOOST_TEST_CONTEXT(r.what) {
            view_angles seen[4];
            for (int i = 0; i < 4; ++i) seen[i] = angles_of(r.corners[static_cast<std::size_t>(i)]);
            vec3 got[4] = {vec3(7, 7, 7), vec3(7, 7, 7), vec3(7, 7, 7), vec3(7, 7, 7)};
            BOOST_TEST(nuvutil::rectangle_from_angles(seen, r.width, r.height, got) == 0);
            BOOST_TEST(distance(got[0], vec3(7, 7, 7)) == 0);  // the corners are left alone
        }
    }
}
