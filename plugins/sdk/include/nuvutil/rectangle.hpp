// Recovering a rectangle in space from the directions under which an eye at the origin sees its
// corners and the lengths of its sides: a three-point solver and the rectangle routine built on
// it. Pure functions of the SDK's geometry, owning nothing; any thread.
#pragma once

#include "nuvutil/math.hpp"

#include <vector>

namespace nuvutil {

// A direction as elevation and heading in degrees, the pair direction_angles gives.
struct view_angles {
    float elevation = 0, heading = 0;
};

// The unit vector seen under the angles: +z turned about x by the elevation, then about y by
// the heading (rotate_x and rotate_y, both negated), so direction_angles gives the angles back.
vec3 direction_from_angles(view_angles const& angles);

// Three points, one on each of three rays from the origin.
struct point_triple {
    vec3 p[3];
};

// The points p0, p1, p2 on the rays along directions[0..2] (normalised here) with |p0 - p1| =
// d01, |p1 - p2| = d12 and |p2 - p0| = d20, each point its direction times a positive depth.
// Returns -1 when two directions coincide (or one is zero) or a distance is not above 0; else
// the number of distinct solutions put into `solutions` (solutions whose depths all lie within
// 0.0001 of an earlier one's are dropped).
int solve_three_points(vec3 const directions[3], float d01, float d12, float d20, std::vector<point_triple>& solutions);

// The corners A, B, C, D, in order round the shape, seen along the unit directions, given the
// sides AB, BC, CD, DA and the diagonal AC: the triangles D, A, C and A, C, B are solved with the
// lengths scaled by 100, and of their solutions the pair that agrees best on the depths of A and
// C gives the corners (A and C the mean of both). 1 with the corners, 0 when no pair exists.
int rectangle_from_directions(vec3 const directions[4], float ab, float bc, float cd, float da, float ac,
                              vec3 corners[4]);

// The same with the corners' directions as angle pairs: all five lengths, or a rectangle's
// width (AB, CD) and height (BC, DA) with the diagonal sqrt(width^2 + height^2).
int rectangle_from_angles(view_angles const seen[4], float ab, float bc, float cd, float da, float ac, vec3 corners[4]);
int rectangle_from_angles(view_angles const seen[4], float width, float height, vec3 corners[4]);

}  // namespace nuvutil
