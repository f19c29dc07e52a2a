// The host interface by hand: cameras, lights and clippers by number, a camera's place and
// matrices, and a scene's containers. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_paths.hpp"
#include "object_values.hpp"
#include "value_store.hpp"

#include <algorithm>
#include <cmath>

using namespace nuvhost;

namespace nuvhost::hand {

int _api__get_cameraid_local(const char* property, int type) {
    // Each lookup is noted with its property and type before its result is known.
    note_lookup("camera local", property, type);
    object* s = find(caller_scene(), kind::scene);
    // The scene's camera field is returned as stored, with no check that it is still a live
    // camera.
    return s ? s->camera : -1;
}

// Number -1 is the caller's scene's render camera; 0, 1, ... the host's cameras in the order
// they were made.
int _api__get_cameraid(int number, const char* property, int type) {
    note_lookup("camera " + std::to_string(number), property, type);
    // -1 goes to the local lookup, which notes a second lookup of its own.
    if (number == -1) return _api__get_cameraid_local(property, type);
    // Numbers index the live cameras in creation order; negatives other than -1 and numbers past
    // the end give -1.
    std::vector<int> cameras = host().objects.live(kind::camera);
    return number >= 0 && static_cast<std::size_t>(number) < cameras.size() ? cameras[static_cast<std::size_t>(number)]
                                                                            : -1;
}

int _api__get_lightid_local(const char* property, int type) {
    note_lookup("light local", property, type);
    object* s = find(caller_scene(), kind::scene);
    // The light is returned only while it still names a live light.
    return s && find(s->light, kind::light) ? s->light : -1;
}

int _api__get_lightid(int number, const char* property, int type) {
    note_lookup("light " + std::to_string(number), property, type);
    if (number == -1) return _api__get_lightid_local(property, type);
    std::vector<int> lights = host().objects.live(kind::light);
    return number >= 0 && static_cast<std::size_t>(number) < lights.size() ? lights[static_cast<std::size_t>(number)]
                                                                           : -1;
}

int _api__get_clipperid(int number, const char* property, int type) {
    note_lookup("clipper " + std::to_string(number), property, type);
    // Clippers have no local form, so -1 gives -1 like any other negative number.
    std::vector<int> clippers = host().objects.live(kind::clipper);
    return number >= 0 && static_cast<std::size_t>(number) < clippers.size()
               ? clippers[static_cast<std::size_t>(number)]
               : -1;
}

int _api_camera_get_position(int camera, float* x, float* y, float* z) {
    return get3(camera, kind::camera, x, y, z);
}

int _api_camera_set_position(int camera, float x, float y, float z) {
    return set3(camera, kind::camera, x, y, z);
}

// The view matrix: the inverse of the camera's place, turned by pan (about y), tilt (about x)
// and twist (about z), in degrees.
int _api_camera_get_view_matrix(int camera, float* matrix) {
    object* c = find(camera, kind::camera);
    if (!c || !matrix) return 0;
    // The translation sits in elements 12 to 14, so the matrix starts as a move by minus the
    // camera's position.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c->xyz[0], -c->xyz[1], -c->xyz[2], 1};
    const char* keys[3] = {"camera_tilt", "camera_pan", "camera_twist"};
    for (int axis = 0; axis < 3; ++axis) {
        // Each angle is negated, since the view undoes the camera's turn, and converted from
        // degrees to radians.
        double a = -value_of(*c, keys[axis], 0) * 0.017453292519943295;
        float co = static_cast<float>(std::cos(a)), si = static_cast<float>(std::sin(a));
        float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Axis 0 (tilt) turns the y-z plane, axis 1 (pan) the z-x plane, axis 2 (twist) the x-y
        // plane; for example axis 0 gives i = 1 and j = 2.
        int i = (axis + 1) % 3, j = (axis + 2) % 3;
        r[i * 4 + i] = co, r[i * 4 + j] = si, r[j * 4 + i] = -si, r[j * 4 + j] = co;
        // r is given first and the product written back into m, so the key order tilt, pan, twist
        // fixes the order of the turns.
        multiply_matrices(r, m, m);
    }
    for (int i = 0; i < 16; ++i) matrix[i] = m[i];
    return 1;
}

int _api_camera_get_frustum(int camera, float* left, float* right, float* bottom, float* top, float* near_plane,
                            float* far_plane) {
    object* c = find(camera, kind::camera);
    if (!c || !left || !right || !bottom || !top || !near_plane || !far_plane) return 0;
    // Missing values fall back to near 1, far 10000, a 45 degree vertical field and a fixed
    // aspect.
    double n = value_of(*c, "camera_near", 1), f = value_of(*c, "camera_far", 10000);
    // h is half the height at the near plane; for example a fovy of 90 with near 1 gives h =
    // tan(45°) = 1, and aspect 2 then gives w = 2.
    double h = n * std::tan(value_of(*c, "camera_fovy", 45) * 0.017453292519943295 / 2);
    double w = h * value_of(*c, "camera_aspect", 1.7777778);
    *left = static_cast<float>(-w), *right = static_cast<float>(w);
    *bottom = static_cast<float>(-h), *top = static_cast<float>(h);
    *near_plane = static_cast<float>(n), *far_plane = static_cast<float>(f);
    return 1;
}

// The perspective of the camera's frustum, as glFrustum makes it.
int _api_camera_get_projection_matrix(int camera, float* matrix) {
    float l, r, b, t, n, f;
    // The frustum call does the camera lookup, so an unknown camera fails here with the matrix
    // untouched.
    if (!matrix || !_api_camera_get_frustum(camera, &l, &r, &b, &t, &n, &f)) return 0;
    for (int i = 0; i < 16; ++i) matrix[i] = 0;
    matrix[0] = 2 * n / (r - l);
    matrix[5] = 2 * n / (t - b);
    // The frustum above is symmetric, so r + l and t + b are 0 and entries 8 and 9 come out 0.
    matrix[8] = (r + l) / (r - l);
    matrix[9] = (t + b) / (t - b);
    // With the defaults near 1 and far 10000 this is 10001 / -9999, about -1.0002.
    matrix[10] = (n + f) / (n - f);
    matrix[11] = -1;
    matrix[14] = 2 * n * f / (n - f);
    return 1;
}

int _api_camera_copy_to(int camera, int target) {
    object* c = find(camera, kind::camera);
    object* t = find(target, kind::camera);
    if (!c || !t) return 0;
    // Values and position are both copied; the target keeps its own name and other fields.
    t->values = c->values;
    std::copy(c->xyz, c->xyz + 3, t->xyz);
    return 1;
}

}  // namespace nuvhost::hand
