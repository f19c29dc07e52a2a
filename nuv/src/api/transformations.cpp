// The host interface by hand: the coordinates of positions, rotations, scalings and centers,
// and a container's transformation values, matrices, alpha value, place on the screen and
// geographic conversions. Host thread only.
#include "nuv/host.h"

#include "extent.hpp"
#include "georef_math.hpp"
#include "host_hand.hpp"
#include "host_state.hpp"
#include "object_values.hpp"
#include "value_store.hpp"

#include <cmath>

using namespace nuvhost;

namespace {

// The container's transformation part of that kind; -1 when the handle names no container.
int part_of(int container, kind k) {
    // An unknown container gives -1, which the coordinate calls then receive as their handle.
    object* c = find(container, kind::container);
    if (!c) return -1;
    switch (k) {
    case kind::position: return c->position;
    case kind::rotation: return c->rotation;
    case kind::scaling: return c->scaling;
    // Any kind other than position, rotation or scaling gives the center, so callers pass only
    // those four.
    default: return c->center;
    }
}

int box_of(int container, bool scaled, float* out[6]) {
    // All six outputs must be present before anything is written.
    for (int i = 0; i < 6; ++i)
        if (!out[i]) return 0;
    if (!find(container, kind::container)) return 0;
    const extent e = extent_of(container);
    float s[3] = {1, 1, 1};
    // s starts at 1 on every axis, so the unscaled box is multiplied by 1.
    if (scaled) get3(part_of(container, kind::scaling), kind::scaling, &s[0], &s[1], &s[2]);
    // Outputs 0 to 2 take the low corner, 3 to 5 the high one, and i % 3 picks the axis's scale;
    // for example low x 2 with scale x 3 gives min_x 6, and an empty extent gives all zeros.
    for (int i = 0; i < 6; ++i) *out[i] = e.any ? (i < 3 ? e.low[i] : e.high[i - 3]) * s[i % 3] : 0.0f;
    return 1;
}

}  // namespace

namespace nuvhost::hand {

int _api__get_position(int p, float* x, float* y, float* z) {
    return get3(p, kind::position, x, y, z);
}
int _api__set_position(int p, float x, float y, float z) {
    return set3(p, kind::position, x, y, z);
}
int _api__get_rotation(int r, float* x, float* y, float* z) {
    return get3(r, kind::rotation, x, y, z);
}
int _api__set_rotation(int r, float x, float y, float z) {
    return set3(r, kind::rotation, x, y, z);
}
int _api__get_scaling(int s, float* x, float* y, float* z) {
    return get3(s, kind::scaling, x, y, z);
}
int _api__set_scaling(int s, float x, float y, float z) {
    return set3(s, kind::scaling, x, y, z);
}
int _api__get_center(int c, float* x, float* y, float* z) {
    return get3(c, kind::center, x, y, z);
}
int _api__set_center(int c, float x, float y, float z) {
    return set3(c, kind::center, x, y, z);
}

int _api__container_get_position(int c, float* x, float* y, float* z) {
    // These pass the container's part handle to the same get3 and set3 as the calls above.
    return get3(part_of(c, kind::position), kind::position, x, y, z);
}
int _api__container_set_position(int c, float x, float y, float z) {
    return set3(part_of(c, kind::position), kind::position, x, y, z);
}
int _api__container_get_rotation(int c, float* x, float* y, float* z) {
    return get3(part_of(c, kind::rotation), kind::rotation, x, y, z);
}
int _api__container_set_rotation(int c, float x, float y, float z) {
    return set3(part_of(c, kind::rotation), kind::rotation, x, y, z);
}
int _api__container_get_scaling(int c, float* x, float* y, float* z) {
    return get3(part_of(c, kind::scaling), kind::scaling, x, y, z);
}
int _api__container_set_scaling(int c, float x, float y, float z) {
    return set3(part_of(c, kind::scaling), kind::scaling, x, y, z);
}
int _api__container_get_center(int c, float* x, float* y, float* z) {
    return get3(part_of(c, kind::center), kind::center, x, y, z);
}
int _api__container_set_center(int c, float x, float y, float z) {
    return set3(part_of(c, kind::center), kind::center, x, y, z);
}

// The value of the container's alpha part; 0 when it has none.
int _api__container_get_alpha_value(int container, float* alpha) {
    object* c = find(container, kind::container);
    int a = -1;
    // The value is read through _api__get_alpha on the part, so the same rules apply as reading
    // the alpha handle directly.
    if (!c || !alpha || !part_get(*c, "alpha", kind::alpha, &a)) return 0;
    return _api__get_alpha(a, alpha);
}

int _api__container_set_alpha_value(int container, float alpha) {
    object* c = find(container, kind::container);
    int a = -1;
    // Setting needs an alpha part as well; a container without one fails here.
    if (!c || !part_get(*c, "alpha", kind::alpha, &a)) return 0;
    return _api__set_alpha(a, alpha);
}

int _api__container_get_bounding_box(int container, float* min_x, float* min_y, float* min_z, float* max_x,
                                     float* max_y, float* max_z) {
    float* out[6] = {min_x, min_y, min_z, max_x, max_y, max_z};
    return box_of(container, false, out);
}

int _api__container_get_bounding_box_scaled(int container, float* min_x, float* min_y, float* min_z, float* max_x,
                                            float* max_y, float* max_z) {
    float* out[6] = {min_x, min_y, min_z, max_x, max_y, max_z};
    return box_of(container, true, out);
}

int _api__container_get_matrix(int container, float* matrix) {
    // matrix is checked first, so local_matrix is never called with null.
    return matrix && local_matrix(container, matrix);
}

int _api__container_get_world_matrix(int container, float* matrix) {
    return matrix && world_matrix(container, matrix);
}

// The stand-in draws the scene without a camera: a container's place on the screen is where its
// world matrix puts its origin, its size that of its box scaled by the world matrix's axes.
int _api__container_get_screen_position(int container, float* x, float* y) {
    float m[16];
    if (!x || !y || !world_matrix(container, m)) return 0;
    *x = m[12];
    *y = m[13];
    return 1;
}

int _api__container_get_screen_size(int container, float* width, float* height) {
    float m[16];
    if (!width || !height || !world_matrix(container, m)) return 0;
    const extent e = extent_of(container);
    // The length of the first column is the x scale; for example a world matrix scaling x by 2 and
    // a box 3 wide give a width of 6.
    float sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    // The second column gives the y scale in the same way.
    float sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    *width = e.any ? (e.high[0] - e.low[0]) * sx : 0;
    *height = e.any ? (e.high[1] - e.low[1]) * sy : 0;
    return 1;
}

// Through the container's georef: x and y in the container's plane.
int _api__container_xy_to_lonlat(int container, float x, float y, double* longitude, double* latitude) {
    object* c = find(container, kind::container);
    int g = -1;
    // The call fails unless the container has a georef part.
    if (!c || !longitude || !latitude || !part_get(*c, "georef", kind::georef, &g)) return 0;
    // georef_plane::plain takes x and y in the container's own plane.
    return georef_to_lonlat(*find(g, kind::georef), georef_plane::plain, x, y, *longitude, *latitude);
}

int _api__container_lonlat_to_xy(int container, double longitude, double latitude, float* x, float* y) {
    object* c = find(container, kind::container);
    int g = -1;
    if (!c || !x || !y || !part_get(*c, "georef", kind::georef, &g)) return 0;
    double dx = 0, dy = 0;
    // The conversion is done in doubles and narrowed to float only on success, so x and y stay
    // untouched when it fails.
    if (!georef_from_lonlat(*find(g, kind::georef), georef_plane::plain, longitude, latitude, dx, dy)) return 0;
    *x = static_cast<float>(dx);
    *y = static_cast<float>(dy);
    return 1;
}

}  // namespace nuvhost::hand
