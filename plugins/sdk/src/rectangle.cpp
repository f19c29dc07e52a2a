#include "nuvutil/rectangle.hpp"

#include <cmath>
#include <limits>

namespace nuvutil {
namespace {

struct dvec {
    double x, y, z;
};

dvec widened(vec3 const& v) {
    return {v.x, v.y, v.z};
}
dvec operator-(dvec const& a, dvec const& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
dvec operator*(dvec const& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(dvec const& a, dvec const& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(dvec const& a) {
    return std::sqrt(dot(a, a));
}
vec3 narrowed(dvec const& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

constexpr double value_tolerance = 0.0001;
constexpr double smallest_step = 2.220446e-15;
constexpr int steps_per_range = 1000;  // the search's first step is a thousandth of its range

// The one-dimensional search for where f reaches the target, from a towards b: it walks in
// steps of (b - a) * 0.001, and when a step makes things worse the step reverses and halves. For
// a crossing (f(a) on the other side of the target than a point before b) a step is worse when
// it crosses the target, and the walk goes on from there; for a touch (f reaching the target
// without crossing it) a step is worse when it leaves f farther from the target, and the walk
// stays where it was. A point where f has no value, one outside a..b, or a step too small to
// move x at all halves the step without moving, so the walk stays in the range and ends. The
// search ends when the step falls below 2.220446e-15, or for a crossing as soon as f is within
// 0.0001 of the target: near a touch f changes only with the square of the distance to it, so
// a touch is followed down to the least miss.
enum class approach { crossing, touch };

template <class F>
double search(F const& f, double a, double b, double target, approach how) {
    double x = a, fx = f(a);
    double step = (b - a) / steps_per_range;
    while ((how == approach::touch || std::fabs(fx - target) > value_tolerance) && std::fabs(step) >= smallest_step) {
        const double next = x + step;
        const bool outside = next < std::fmin(a, b) || next > std::fmax(a, b) || next == x;
        const double value = outside ? std::nan("") : f(next);
        if (std::isnan(value)) {
            step /= 2;
            continue;
        }
        if (how == approach::touch) {
            if (std::fabs(value - target) >= std::fabs(fx - target)) {
                step = -step / 2;
                continue;
            }
        } else if ((value < target) != (fx < target)) {
            step = -step / 2;
        }
        x = next;
        fx = value;
    }
    return x;
}

// The depth along a ray at angle cosine c from ray 0 of the point at distance d from the point
// at depth t0 on ray 0, on the branch `sign` of the two; NaN when there is none in front of the
// eye.
double depth_beside(double t0, double c, double d, int sign) {
    double r = d * d - t0 * t0 * (1 - c * c);
    if (r < 0) {  // a rounding short of 0 at the end of the range is the meeting point itself
        if (r < -1e-12 * d * d) return std::numeric_limits<double>::quiet_NaN();
        r = 0;
    }
    const double t = t0 * c + sign * std::sqrt(r);
    return t > 0 ? t : std::numeric_limits<double>::quiet_NaN();
}

// How deep along ray 0 a point can lie and still have a point at distance d on a ray at angle
// cosine c in front of the eye.
double reach(double c, double d) {
    const double s = std::sqrt(std::fmax(0.0, 1 - c * c));
    return c < 0 || s == 0 ? d : d / s;
}

double depth(vec3 const& p) {
    return length(widened(p));
}

// Two solutions are the same when each point's depth lies within 0.0001 of the other's.
bool same_solution(point_triple const& a, point_triple const& b) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(depth(a.p[i]) - depth(b.p[i])) > value_tolerance) return false;
    return true;
}

}  // namespace

vec3 direction_from_angles(view_angles const& angles) {
    matrix m;
    m.rotate_y(-angles.heading);
    m.rotate_x(-angles.elevation);
    vec3 v = vec3(0, 0, 1).transform(m);
    v.normalize();
    return v;
}

// The depth t0 of the first point is the unknown: for each t0 the second and third points lie
// at d01 and d20 from it (two branches each), and the four branches are searched for the depths
// at which the second and third points lie d12 apart.
int solve_three_points(vec3 const directions[3], float d01, float d12, float d20,
                       std::vector<point_triple>& solutions) {
    solutions.clear();
    dvec u[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = widened(directions[i]);
        const double l = length(u[i]);
        if (!(l > 0)) return -1;
        u[i] = u[i] * (1 / l);
    }
    for (int i = 0; i < 3; ++i)
        if (length(u[i] - u[(i + 1) % 3]) < zero_threshold) return -1;
    if (!(d01 > 0 && d12 > 0 && d20 > 0)) return -1;

    const double c1 = dot(u[0], u[1]), c2 = dot(u[0], u[2]);
    const double top = std::fmin(reach(c1, d01), reach(c2, d20));
    for (int sign1 : {1, -1}) {
        for (int sign2 : {1, -1}) {
            auto apart = [&](double t0) {
                const double t1 = depth_beside(t0, c1, d01, sign1);
                const double t2 = depth_beside(t0, c2, d20, sign2);
                return length(u[1] * t1 - u[2] * t2);  // NaN when either point is missing
            };
            auto keep = [&](double t0) {
                point_triple found;
                found.p[0] = narrowed(u[0] * t0);
                found.p[1] = narrowed(u[1] * depth_beside(t0, c1, d01, sign1));
                found.p[2] = narrowed(u[2] * depth_beside(t0, c2, d20, sign2));
                for (point_triple const& s : solutions)
                    if (same_solution(s, found)) return;
                solutions.push_back(found);
            };
            // How far the points lie from d12 along the range, a thousand steps. A step within
            // 0.0001 of d12 is a solution as it stands (the end of the range, where a point's two
            // depths meet, among them); each other crossing of d12 is searched from the step
            // before it; and a step nearer to d12 than both its neighbours on the same side may
            // be a touch (the points placed so that a depth is greatest or least there).
            std::vector<double> at(steps_per_range + 1), miss(steps_per_range + 1);
            std::vector<bool> usable(steps_per_range + 1);
            for (int k = 0; k <= steps_per_range; ++k) {
                at[k] = top * k / steps_per_range;
                miss[k] = apart(at[k]) - d12;
                usable[k] = !std::isnan(miss[k]) && std::fabs(miss[k]) > value_tolerance;
                if (!std::isnan(miss[k]) && !usable[k]) keep(at[k]);
            }
            for (int k = 0; k < steps_per_range; ++k) {
                if (!usable[k] || !usable[k + 1]) continue;
                if ((miss[k] < 0) != (miss[k + 1] < 0)) {
                    keep(search(apart, at[k], at[k + 1], d12, approach::crossing));
                } else if (k > 0 && usable[k - 1] && (miss[k - 1] < 0) == (miss[k] < 0) &&
                           std::fabs(miss[k]) <= std::fabs(miss[k - 1]) &&
                           std::fabs(miss[k]) <= std::fabs(miss[k + 1])) {
                    const double t0 = search(apart, at[k - 1], at[k + 1], d12, approach::touch);
                    if (std::fabs(apart(t0) - d12) <= value_tolerance) keep(t0);
                }
            }
        }
    }
    return static_cast<int>(solutions.size());
}

int rectangle_from_directions(vec3 const directions[4], float ab, float bc, float cd, float da, float ac,
                              vec3 corners[4]) {
    // The search stops within 0.0001 of a length: lengths a hundred times longer make that
    // tolerance finer for shapes of a unit or so.
    const float scale = 100;
    vec3 const dac_directions[3] = {directions[3], directions[0], directions[2]};
    vec3 const acb_directions[3] = {directions[0], directions[2], directions[1]};
    std::vector<point_triple> dac, acb;
    if (solve_three_points(dac_directions, da * scale, ac * scale, cd * scale, dac) <= 0) return 0;
    if (solve_three_points(acb_directions, ac * scale, bc * scale, ab * scale, acb) <= 0) return 0;

    point_triple const* best_dac = nullptr;
    point_triple const* best_acb = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (point_triple const& first : dac) {
        for (point_triple const& second : acb) {
            const double disagreement =
                std::fabs(depth(first.p[1]) - depth(second.p[0])) + std::fabs(depth(first.p[2]) - depth(second.p[1]));
            if (disagreement < best) {
                best = disagreement;
                best_dac = &first;
                best_acb = &second;
            }
        }
    }
    if (!best_dac) return 0;
    corners[0] = (best_dac->p[1] + best_acb->p[0]) * (0.5f / scale);
    corners[1] = best_acb->p[2] / scale;
    corners[2] = (best_dac->p[2] + best_acb->p[1]) * (0.5f / scale);
    corners[3] = best_dac->p[0] / scale;
    return 1;
}

int rectangle_from_angles(view_angles const seen[4], float ab, float bc, float cd, float da, float ac,
                          vec3 corners[4]) {
    vec3 directions[4];
    for (int i = 0; i < 4; ++i) directions[i] = direction_from_angles(seen[i]);
    return rectangle_from_directions(directions, ab, bc, cd, da, ac, corners);
}

int rectangle_from_angles(view_angles const seen[4], float width, float height, vec3 corners[4]) {
    return rectangle_from_angles(seen, width, height, width, height, std::sqrt(width * width + height * height),
                                 corners);
}

}  // namespace nuvutil
