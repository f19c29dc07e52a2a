// The host interface: projectors, viewports, cameras, and a scene's containers and its
// screen-to-viewport values. Host thread only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_paths.hpp"
#include "object_values.hpp"

using namespace nuvhost;

namespace {

int s2v_get(int scene, const char* what, int index, float* x, float* y, float* z) {
    float v[3];
    if (!x || !y || !z || !get_property(scene, kind::scene, (what + std::to_string(index)).c_str(), v, 3)) return 0;
    *x = v[0], *y = v[1], *z = v[2];
    return 1;
}

}  // namespace

extern "C" {

int _api__container_has_projector(int container) {
    object* c = find(container, kind::container);
    return c && c->projector;
}

int _api__container_has_projection_target(int container) {
    object* c = find(container, kind::container);
    return c && c->projection_target;
}

int _api__get_projector_mask(int projector, int* mask) {
    journal("get_projector_mask " + std::to_string(projector));
    object* c = find(projector, kind::container);
    if (!c || !mask) return 0;
    *mask = c->mask;
    return 1;
}

int _api__set_projector_mask(int projector, int mask) {
    journal("set_projector_mask " + std::to_string(projector) + " " + std::to_string(mask));
    object* c = find(projector, kind::container);
    if (!c) return 0;
    c->mask = mask;
    return 1;
}

int _api__get_projector_fov(int projector, float* fov) {
    journal("get_projector_fov " + std::to_string(projector));
    object* c = find(projector, kind::container);
    if (!c || !fov) return 0;
    *fov = c->fov;
    return 1;
}

int _api__set_projector_fov(int projector, float fov) {
    journal("set_projector_fov " + std::to_string(projector) + " " + number(fov));
    object* c = find(projector, kind::container);
    if (!c) return 0;
    c->fov = fov;
    return 1;
}

int _api__viewport_set_active(int viewport, int active) {
    journal("viewport_set_active " + std::to_string(viewport) + " " + std::to_string(active));
    return 1;
}

int _api__get_cameraid_local(const char*, int) {
    object* s = find(caller_scene(), kind::scene);
    return s ? s->camera : -1;
}

int _api__get_cameraid(int number, const char* property, int type) {
    return number == -1 ? _api__get_cameraid_local(property, type) : -1;
}

int _api__get_camera_position(int camera, float* x, float* y, float* z) {
    return get3(camera, kind::camera, x, y, z);
}
int _api__set_camera_position(int camera, float x, float y, float z) {
    return set3(camera, kind::camera, x, y, z);
}

int _api__scene_get_root(int scene, int* root) {
    object* s = find(scene, kind::scene);
    if (!root) return 0;
    *root = s && !s->children.empty() ? s->children.front() : -1;
    return *root >= 0;
}

int _api__scene_get_container(int scene, int number, int* container) {
    object* s = find(scene, kind::scene);
    if (!container) return 0;
    *container = s && number >= 0 && static_cast<std::size_t>(number) < s->children.size()
                     ? s->children[static_cast<std::size_t>(number)]
                     : -1;
    return *container >= 0;
}

int _api__scene_s2v_get_pos(int scene, int index, float* x, float* y, float* z) {
    return s2v_get(scene, "s2v_pos", index, x, y, z);
}
int _api__scene_s2v_set_pos(int scene, int index, float x, float y, float z) {
    return set_property(scene, kind::scene, ("s2v_pos" + std::to_string(index)).c_str(), {x, y, z});
}
int _api__scene_s2v_get_center(int scene, int index, float* x, float* y, float* z) {
    return s2v_get(scene, "s2v_center", index, x, y, z);
}
int _api__scene_s2v_set_center(int scene, int index, float x, float y, float z) {
    return set_property(scene, kind::scene, ("s2v_center" + std::to_string(index)).c_str(), {x, y, z});
}

}  // extern "C"
