// The SDK's geometry library: transforms, inverse, Euler decompositions, quaternions, the
// geometric operations and both linear solvers, projections through the host's GLU pair.
#include <boost/test/unit_test.hpp>

#include "nuvutil/math.hpp"

#include <cmath>

using nuvutil::matrix;
using nuvutil::quaternion;
using nuvutil::vec2;
using nuvutil::vec3;

namespace {
// Absolute tolerance, 1e-4 unless given.
bool near(float a, float b, float tolerance = 1e-4f) {
    return std::fabs(a - b) <= tolerance;
}
bool near(vec3 const& a, vec3 const& b, float tolerance = 1e-4f) {
    return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.z, b.z, tolerance);
}
// Angles in degrees, equal modulo a full turn.
bool same_angles(vec3 const& a, vec3 const& b) {
    float const pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    for (int i = 0; i < 3; ++i) {
        // Difference folded into [0, 360) and compared the shorter way round: 359.995 against 0
        // gives d = 359.995, min with 0.005, within 1e-2.
        float d = std::fmod(std::fabs(pa[i] - pb[i]), 360.0f);
        if (std::fmin(d, 360.0f - d) > 1e-2f) return false;
    }
    return true;
}
bool near(matrix const& a, matrix const& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i)
        if (!near(a.m[i], b.m[i], tolerance)) return false;
    return true;
}
}  // namespace

BOOST_AUTO_TEST_CASE(transforms_act_on_points_in_column_order) {
    matrix m;
    m.translate(1, 2, 3);
    BOOST_TEST(near(vec3().transform(m), vec3(1, 2, 3)));
    matrix r;
    r.rotate_z(90);
    BOOST_TEST(near(vec3(1, 0, 0).transform(r), vec3(0, 1, 0)));
    matrix axis;
    // The axis need not be of unit length: (0,0,5) gives the same matrix as rotate_z.
    axis.rotate(90, vec3(0, 0, 5));
    BOOST_TEST(near(axis, r));
    matrix both = m;
    both.rotate_z(90);  // the last applied acts first
    // (1,0,0) is rotated to (0,1,0) first, then translated to (1,3,3).
    BOOST_TEST(near(vec3(1, 0, 0).transform(both), vec3(1, 3, 3)));

    matrix s;
    s.scale(0, 2, 1);
    BOOST_TEST(s.m[0] == 1.0f);
    BOOST_TEST(s.m[5] == 2.0f);
    // A zero factor leaves its axis at 1, so the determinant is 1·2·1 = 2.
    BOOST_TEST(s.determinant() == 2.0f);
    matrix along;
    along.scale_along(3, vec3(0, 2, 0));
    // The direction is normalised and only the component along it is stretched: y 1 becomes 3.
    BOOST_TEST(near(vec3(1, 1, 1).transform(along), vec3(1, 3, 1)));
}

BOOST_AUTO_TEST_CASE(inverse_and_division) {
    matrix m;
    m.translate(4, -2, 1);
    m.rotate(vec3(10, 20, 30));
    m.scale(2, 3, 0.5f);
    matrix inverse = m;
    // invert returns true and replaces the matrix; m times it is then the identity, as is m
    // divided by itself.
    BOOST_TEST(inverse.invert());
    matrix product = m;
    product.multiply(inverse);
    BOOST_TEST(near(product, matrix()));
    matrix divided = m;
    divided.divide(m);
    BOOST_TEST(near(divided, matrix()));

    matrix singular;
    singular.m[0] = 0;
    singular.m[5] = 0;
    matrix unchanged = singular;
    // On a singular matrix invert returns false and leaves the values as they were.
    BOOST_TEST(!unchanged.invert());
    BOOST_TEST((unchanged == singular));
    matrix by = m;
    by.divide(singular);
    matrix times = m;
    times.multiply(singular);
    // Dividing by a singular matrix gives the same result as multiplying by it.
    BOOST_TEST((by == times));
    matrix t = m;
    t.transpose();
    t.transpose();
    BOOST_TEST((t == m));
}

BOOST_AUTO_TEST_CASE(euler_angles_recover_the_rotation_also_when_scaled) {
    vec3 const cases[] = {{30, 40, 50}, {-120, 10, 170}, {0, 89, 0}, {5, -60, -5}};
    for (auto const& angles : cases) {
        matrix m;
        m.rotate(angles);
        // Angles are recovered after a non-uniform scale as well, within 1e-2 degrees.
        BOOST_TEST(near(m.euler_angles(), angles, 1e-2f));
        m.scale(2, 0.5f, 3);
        BOOST_TEST(near(m.euler_angles(), angles, 1e-2f));
        float two[6];
        matrix plain;
        plain.rotate(angles);
        // Six floats hold two triples; the first matches the input modulo 360.
        BOOST_TEST(plain.euler_solutions_xyz(two));
        BOOST_TEST(same_angles(vec3(two[0], two[1], two[2]), angles));
    }
    matrix degenerate;
    degenerate.m[0] = degenerate.m[1] = degenerate.m[2] = 0;
    vec3 zeros = degenerate.euler_angles();
    // When the first row is all zero, every angle comes back 0.
    BOOST_TEST((zeros.x == 0 && zeros.y == 0 && zeros.z == 0));

    matrix zyx;  // Rz * Ry * Rx
    zyx.rotate_z(25);
    zyx.rotate_y(35);
    zyx.rotate_x(45);
    float out[12];
    // Returns the number of solutions; the first triple is (x, y, z) = (45, 35, 25).
    BOOST_TEST(zyx.euler_solutions_zyx(out) == 2);
    BOOST_TEST(near(vec3(out[0], out[1], out[2]), vec3(45, 35, 25), 1e-2f));
    matrix lock;
    lock.rotate_y(90);
    float locked[6];
    // A 90° turn about y locks the axes, and the call reports failure.
    BOOST_TEST(!lock.euler_solutions_xyz(locked));
}

BOOST_AUTO_TEST_CASE(quaternions_convert_both_ways_and_interpolate) {
    quaternion q;
    q.from_euler(20, 30, 40);
    BOOST_TEST(near(q.to_euler(), vec3(20, 30, 40), 1e-2f));
    quaternion back;
    back.from_matrix(q.to_matrix());
    double dot = q.x * back.x + q.y * back.y + q.z * back.z + q.w * back.w;
    // q and -q give the same rotation, so agreement is checked as |q·back| ≈ 1.
    BOOST_TEST(std::fabs(std::fabs(dot) - 1) < 1e-5);

    // b is a turn about z with half-angle 0.5 radians.
    quaternion a(0, 0, 0, 1), b(0, 0, std::sin(0.5), std::cos(0.5)), negb(-b.x, -b.y, -b.z, -b.w);
    quaternion s0 = quaternion::slerp(a, b, 0, 0), s1 = quaternion::slerp(a, b, 1, 0);
    BOOST_TEST(std::fabs(s0.w - 1) < 1e-9);
    BOOST_TEST(std::fabs(s1.z - b.z) < 1e-9);
    quaternion flipped = quaternion::slerp(a, negb, 1, 0);
    // Interpolating towards -b ends at +b, so the sign was flipped onto the shorter arc.
    BOOST_TEST(std::fabs(flipped.z - b.z) < 1e-9);  // negated weight
    quaternion close(0, 0, 1e-4, 1);
    quaternion linear = quaternion::slerp(a, close, 0.5, 0);
    // Nearly equal inputs interpolate linearly: z halves to 0.5e-4.
    BOOST_TEST(std::fabs(linear.z - 0.5e-4) < 1e-12);
}

BOOST_AUTO_TEST_CASE(geometric_operations) {
    // Plane through (0,0,5) with normal (0,0,1); line from (1,1,0) along (0,0,2): t = 5/2 = 2.5
    // gives (1,1,5). In the parallel case t = 5/1 gives (6,1,0).
    BOOST_TEST(near(nuvutil::line_plane_intersection(vec3(0, 0, 5), vec3(0, 0, 1), vec3(1, 1, 0), vec3(0, 0, 2)),
                    vec3(1, 1, 5)));
    // parallel to the plane: divided by 1
    BOOST_TEST(near(nuvutil::line_plane_intersection(vec3(0, 0, 5), vec3(0, 0, 1), vec3(1, 1, 0), vec3(1, 0, 0)),
                    vec3(6, 1, 0)));
    BOOST_TEST(near(nuvutil::triangle_area(vec3(0, 0, 0), vec3(3, 0, 0), vec3(0, 4, 0)), 6.0f));
    // Nearest points on the two lines are (0,0,0) and (0,1,0); their midpoint is returned.
    BOOST_TEST(
        near(nuvutil::closest_approach(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 2), vec3(0, 0, 1)), vec3(0, 0.5f, 0)));
    BOOST_TEST(near(nuvutil::closest_point_on_line(vec3(0, 0, 0), vec3(2, 0, 0), vec3(1, 1, 0)), vec3(1, 0, 0)));
    BOOST_TEST(near(nuvutil::reflect_across_line(vec3(0, 0, 0), vec3(2, 0, 0), vec3(1, 1, 0)), vec3(1, -1, 0)));
    BOOST_TEST(near(nuvutil::plane_normal(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)), vec3(0, 0, 1)));
    // In radians.
    BOOST_TEST(near(nuvutil::angle_between(vec3(1, 0, 0), vec3(0, 1, 0)), 1.5707964f));
    float elevation = 0, heading = 0;
    nuvutil::direction_angles(vec3(0, 0, 0), elevation, heading);
    // A zero direction gives elevation 0 and heading -90.
    BOOST_TEST((elevation == 0 && heading == -90));

    vec2 out;
    // Segments that only share an endpoint count as intersecting; parallel ones do not.
    BOOST_TEST(nuvutil::segment_intersection(vec2(0, 0), vec2(1, 1), vec2(1, 1), vec2(2, 0), out));
    BOOST_TEST(!nuvutil::segment_intersection(vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 1), out));

    vec3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    BOOST_TEST(nuvutil::point_in_polygon(4, square, vec3(1, 1, 0)));
    BOOST_TEST(!nuvutil::point_in_polygon(4, square, vec3(3, 1, 0)));
    vec2 ccw[3] = {{0, 0}, {1, 0}, {0, 1}}, cw[3] = {{0, 0}, {0, 1}, {1, 0}};
    BOOST_TEST(nuvutil::is_counter_clockwise(3, ccw));
    BOOST_TEST(!nuvutil::is_counter_clockwise(3, cw));
    // Zero vertices answer false.
    BOOST_TEST(!nuvutil::is_counter_clockwise(0, ccw));
    vec3 flat[4] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}};
    // Only x and z are tested, so y = 5 does not matter.
    BOOST_TEST(nuvutil::point_in_polygon_xz(4, flat, vec3(1, 5, 1)));
}

BOOST_AUTO_TEST_CASE(linear_solvers_and_affine_fit) {
    double a[9] = {0, 1, 0, 1, 0, 0, 0, 0, 2};  // needs a row exchange
    double b[3] = {2, 3, 8};
    BOOST_TEST(nuvutil::solve_linear(a, b, 3));
    // Solved in place: b becomes x, with x1 = 2, x0 = 3 and 2·x2 = 8, so x2 = 4.
    BOOST_TEST((b[0] == 3 && b[1] == 2 && b[2] == 4));
    double singular[4] = {1, 2, 2, 4}, rhs[2] = {1, 2}, x[2] = {0, 0};
    BOOST_TEST(!nuvutil::solve_linear(singular, rhs, 2));
    BOOST_TEST(!nuvutil::solve_linear_pivoted(singular, rhs, 2, x));  // zero last pivot
    double good[4] = {2, 1, 1, 3}, g[2] = {3, 5};
    BOOST_TEST(nuvutil::solve_linear_pivoted(good, g, 2, x));
    // 2x + y = 3 and x + 3y = 5: determinant 5, x = (9 - 5)/5 = 0.8, y = (10 - 3)/5 = 1.4.
    BOOST_TEST((std::fabs(x[0] - 0.8) < 1e-12 && std::fabs(x[1] - 1.4) < 1e-12));

    matrix known;
    known.translate(1, 2, 3);
    known.rotate(vec3(10, 20, 30));
    known.scale(2, 2, 2);
    vec3 src[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, dst[4];
    for (int i = 0; i < 4; ++i) dst[i] = src[i].transform(known);
    matrix fitted;
    // The origin and the three unit points fix the affine map exactly.
    BOOST_TEST(fitted.affine_from_points(src, dst));
    BOOST_TEST(near(fitted, known));
}

BOOST_AUTO_TEST_CASE(projection_round_trip_through_the_host) {
    matrix model, projection;
    model.translate(0, 0, -10);
    projection.perspective(60, 4.0f / 3, 1, 100);
    const int viewport[4] = {0, 0, 640, 480};
    vec3 p(1, 2, 0);
    vec3 window = p;
    BOOST_TEST(window.project(model, projection, 640, 480));
    vec3 back = window;
    BOOST_TEST(back.unproject_gl(model, projection, viewport));
    BOOST_TEST(near(back, p, 1e-3f));
    vec3 picked(window.x, window.y, 0);
    // A window point at depth 0 is cast onto the plane z = 0, spanned by the x and y axes; it
    // lands back on p, since p.z is 0.
    BOOST_TEST(picked.pick_on_plane(model, projection, viewport, vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)));
    BOOST_TEST(near(picked, p, 1e-3f));
    vec3 line(window.x, window.y, 0);
    // The two spanning vectors are parallel, so there is no plane and the pick fails.
    BOOST_TEST(!line.pick_on_plane(model, projection, viewport, vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)));
    // Without a model the window coordinates are (ndc + 1) times the full size, as the SDK has it.
    vec3 centre(0, 0, -10);
    BOOST_TEST(centre.project(projection, 640, 480));
    // The centre's ndc is (0,0), giving (0 + 1)·640 = 640 and (0 + 1)·480 = 480.
    BOOST_TEST((near(centre.x, 640) && near(centre.y, 480)));
    vec3 behind(0, 0, 20);
    // After the model shift the point lies at z = +10, behind the eye, so the projection fails.
    BOOST_TEST(!behind.project(model, projection, 640, 480));
}
