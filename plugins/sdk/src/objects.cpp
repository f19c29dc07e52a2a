// The wrapper methods that do more than forward one host call: lookups by the own container, by
// path, by container and by number, the container's add modes and neighbour tests, projectors,
// images, scenes, pools, clocks, sensors and keyframes (see objects.hpp). Host thread only.
#include "nuvutil/objects.hpp"

#include "nuv/host.h"

#include <cstdlib>

namespace nuvutil {
namespace {

// Binds handle to this plug-in's container when the host's test says it has the thing asked
// for, else to -1; the test's result.
int bind_own_if(int (*has)(int), int& handle) {
    // The empty path with type code 2 is the lookup container::own uses, so the handle tested and
    // bound is always this plug-in's own container.
    int c = _api__get_objectid_local("", 2);
    int result = has(c);
    // A failed test sets the handle to -1 rather than leaving it alone, so a call can also unbind
    // it.
    handle = result ? c : -1;
    return result;
}

}  // namespace

bool object::valid() const {
    return _api__object_valid(handle_) != 0;
}

int object::set_changed() const {
    return _api__set_changed(handle_);
}

// The typed parts: property path and type code per class.
#define NUVUTIL_PART(cls, property, type)                               \
    cls cls::own() {                                                    \
        return cls(_api__get_objectid_local(property, type));           \
    }                                                                   \
    cls cls::of(object const& c) {                                      \
        return cls(_api__get_objectid_from_id(c.id(), property, type)); \
    }
#define NUVUTIL_PART_AT(cls, property, type)                  \
    cls cls::at(const char* path) {                           \
        return cls(_api__get_objectid(path, property, type)); \
    }

NUVUTIL_PART(position, "TRANSFORMATION*POSITION", 3)
NUVUTIL_PART_AT(position, "TRANSFORMATION*POSITION", 3)
NUVUTIL_PART(rotation, "TRANSFORMATION*ROTATION", 4)
NUVUTIL_PART_AT(rotation, "TRANSFORMATION*ROTATION", 4)
NUVUTIL_PART(scaling, "TRANSFORMATION*SCALING", 5)
NUVUTIL_PART_AT(scaling, "TRANSFORMATION*SCALING", 5)
NUVUTIL_PART(center, "TRANSFORMATION*CENTER", 6)
NUVUTIL_PART_AT(center, "TRANSFORMATION*CENTER", 6)
NUVUTIL_PART(mask, "MASK_SOURCE", 8)
NUVUTIL_PART(mask_target, "MASK_TARGET", 9)
NUVUTIL_PART(material, "MATERIAL", 10)
NUVUTIL_PART_AT(material, "MATERIAL", 10)
NUVUTIL_PART(expert, "EXPERT", 11)
NUVUTIL_PART(texture, "TEXTURE", 33)
NUVUTIL_PART_AT(texture, "TEXTURE", 33)
NUVUTIL_PART(alpha, "ALPHA", 45)
NUVUTIL_PART_AT(alpha, "ALPHA", 45)
NUVUTIL_PART(key, "KEY", 47)
NUVUTIL_PART_AT(key, "KEY", 47)
NUVUTIL_PART(geometry, "GEOM", 50)
NUVUTIL_PART_AT(geometry, "GEOM", 50)
NUVUTIL_PART(clipper_target, "CLIPPER_TARGET", 96)
NUVUTIL_PART(window_mask, "WINDOW_MASK", 104)
#undef NUVUTIL_PART
#undef NUVUTIL_PART_AT

clipper clipper::own() {
    return clipper(_api__get_objectid_local("CLIPPER", 96));
}
clipper clipper::by_number(int number) {
    return clipper(_api__get_clipperid(number, "CLIPPER", 95));
}
director director::of(object const& c) {
    return director(_api__get_objectid_from_id(c.id(), "DIRECTOR", 41));
}
director director::by_name(const char* name) {
    return director(_api__get_director_id_by_name(name));
}

// A path starting with '#' is read as a handle number: "#42" goes straight to the handle lookup as
// 42, and std::atoi gives 0 when no digits follow. Any other path, a null one included, takes the
// path lookup with the empty property and type code 2.
container::container(const char* path)
    : object(path && path[0] == '#' ? _api__get_objectid_from_objectid(std::atoi(path + 1))
                                    : _api__get_objectid(path, "", 2)) {}
container container::own() {
    return container(_api__get_objectid_local("", 2));
}
container container::of(object const& c) {
    return container(_api__get_objectid_from_id(c.id(), "", 2));
}
container container::from_handle(int handle) {
    return container(_api__get_objectid_from_objectid(handle));
}
container container::global(const char* name) {
    return container(_api__get_objectid_global(name, "", 2));
}

// The add modes differ only in the host code: 2 before, 1 after, 3 below. added is passed by the
// address of its handle.
int container::add_before(container& added) const {
    return _api__container_add(handle_, added.handle_address(), 2);
}
int container::add_after(container& added) const {
    return _api__container_add(handle_, added.handle_address(), 1);
}
int container::add_below(container& added) const {
    return _api__container_add(handle_, added.handle_address(), 3);
}
// The neighbour codes are 1 next, 2 previous and 3 child, and the host's answer is returned
// unchanged.
int container::has_next() const {
    return _api__container_has_neighbour(handle_, 1);
}
int container::has_prev() const {
    return _api__container_has_neighbour(handle_, 2);
}
int container::has_child() const {
    return _api__container_has_neighbour(handle_, 3);
}

// A projector shares its container's handle. out is rebound only when the host reports one;
// otherwise out is untouched and 0 is returned.
int container::get_projector(projector& out) const {
    if (!_api__container_has_projector(handle_)) return 0;
    out = projector(handle_);
    return 1;
}
int container::get_projection_target(projection_target& out) const {
    if (!_api__container_has_projection_target(handle_)) return 0;
    out = projection_target(handle_);
    return 1;
}
// Copies p's mask and field of view onto this container's projector, then rebinds p here. Both
// values start at 0, and 0 is what is written if p's getters leave them alone. A p with id -1, or
// a container without a projector, returns 0 and nothing changes.
int container::set_projector(projector& p) const {
    if (p.id() == -1 || !_api__container_has_projector(handle_)) return 0;
    int mask = 0;
    float fov = 0;
    p.get_mask(mask);
    p.get_fov(fov);
    _api__set_projector_mask(handle_, mask);
    _api__set_projector_fov(handle_, fov);
    p = projector(handle_);
    return 1;
}
int container::set_projector_mask(projector& p) const {
    if (p.id() == -1 || !_api__container_has_projector(handle_)) return 0;
    int mask = 0;
    p.get_mask(mask);
    _api__set_projector_mask(handle_, mask);
    p = projector(handle_);
    return 1;
}

// handle_ is bound only when the own container has this part; otherwise it is -1. The host test's
// result is returned.
int projector::own() {
    return bind_own_if(_api__container_has_projector, handle_);
}
int projection_target::own() {
    return bind_own_if(_api__container_has_projection_target, handle_);
}

scene scene::own() {
    return scene(_api__get_sceneid_local("SCENE", 0));
}
// out is rebound even when the host call fails, from root's starting -1. The caller must check the
// result.
int scene::get_root(container& out) const {
    int root = -1;
    int result = _api__scene_get_root(handle_, &root);
    out = container(_api__get_objectid_from_objectid(root));
    return result;
}
int scene::get_container(int number, container& out) const {
    int found = -1;
    int result = _api__scene_get_container(handle_, number, &found);
    out = container(_api__get_objectid_from_objectid(found));
    return result;
}

image image::by_number(int number) {
    return image(_api__get_image_objectid(number));
}
// A negative host result means failure and keeps the old handle_; any other result becomes the
// handle.
bool image::create(int width, int height, int format) {
    int result = _api__create_image(-1, width, height, format);
    if (result < 0) return false;
    handle_ = result;
    return true;
}
bool image::create_from_file(const char* name) {
    int result = _api__create_image_from_file(-1, name);
    if (result < 0) return false;
    handle_ = result;
    return true;
}
int image::save() const {
    return _api__save_image(handle_, 0);
}
int image::save(int argument) const {
    return _api__save_image(handle_, argument);
}
int image::clear_sub_scene() const {
    return _api__image_set_subScene_scene(handle_, -999);
}

font font::by_number(int number) {
    return font(_api__get_font_objectid(number));
}
camera camera::own() {
    return camera(_api__get_cameraid_local("RENDERCAMERA", 62));
}
camera camera::by_number(int number) {
    return camera(_api__get_cameraid(number, "RENDERCAMERA", 62));
}
light light::own() {
    return light(_api__get_lightid_local("LIGHT", 12));
}
light light::by_number(int number) {
    return light(_api__get_lightid(number, "LIGHT", 12));
}

// The host fills number_. The methods below treat -1 as no pool and return 0 without a host call.
pool::pool(const char* name) {
    _api__pool_get_pool(name, &number_);
}
// Only the number is taken over. other's handle is set to -1, not copied.
pool::pool(pool& other) : object(), number_(other.number_) {
    other.handle_ = -1;
}
int pool::exists(const char* name) const {
    return number_ == -1 ? 0 : _api__pool_item_exist(number_, name);
}
int pool::pool_exists(const char* name) {
    return _api__pool_pool_exist(name);
}
// The create call's result is not checked; the return value is the save's.
int pool::create(const char* name) {
    if (number_ == -1) return 0;
    _api__pool_create_item(number_, &handle_);
    return _api__pool_save(number_, name, handle_);
}
int pool::get(const char* name) {
    return get(name, name);
}
// The fetched item is saved under new_name, so get("a", "b") saves item a as b, and get(name)
// saves it back under its own name.
int pool::get(const char* name, const char* new_name) {
    if (number_ == -1) return 0;
    _api__pool_get_object(number_, name, &handle_);
    return _api__pool_save(number_, new_name, handle_);
}
int pool::remove(const char* name) const {
    // The existence check means a missing name returns 0 with no host call.
    if (number_ == -1 || !exists(name)) return 0;
    _api__pool_delete(number_, name);
    return 1;
}
// Reads only when number_ equals expected_number. read_2 on pool 4 returns 0 and leaves out
// unchanged.
int pool::read(int expected_number, const char* name, object& out) const {
    if (number_ == -1 || number_ != expected_number) return 0;
    return _api__pool_get_object(number_, name, out.handle_address());
}
int pool::read_1(const char* name, object& out) const {
    return read(1, name, out);
}
int pool::read_2(const char* name, object& out) const {
    return read(2, name, out);
}
int pool::read_4(const char* name, object& out) const {
    return read(4, name, out);
}
// Only pool 4 hands items back. item's handle becomes -1 whatever the host returns.
int pool::done(object& item) const {
    if (number_ != 4) return 0;
    int result = _api__pool_done_object(4, item.id());
    *item.handle_address() = -1;
    return result;
}
int pool::select(const char*, const char*) const {
    return 1;
}

int clock::set_time(int hours, int minutes, int seconds, int hundredths) const {
    if (handle_ == -1) return 0;
    // Sent as seconds: 1 h 2 min 3 s 50 hundredths gives 3600 + 120 + 3 + 0.5 = 3723.5.
    return _api__clock_set_time(handle_, hours * 3600 + minutes * 60 + seconds + hundredths * 0.01);
}
// Splits by truncation: t = 3723.5 gives hours 1, rest 123.5, minutes 2, seconds 3, hundredths 50.
// The parts are filled whatever the host returns.
int clock::get_time(int& hours, int& minutes, int& seconds, double& hundredths) const {
    if (handle_ == -1) return 0;
    double t = 0;
    int result = _api__clock_get_time(handle_, &t);
    hours = static_cast<int>(t / 3600);
    double rest = t - hours * 3600;
    minutes = static_cast<int>(rest / 60);
    seconds = static_cast<int>(rest - minutes * 60);
    hundredths = (rest - minutes * 60 - seconds) * 100;
    return result;
}

bool sensor::create(const char* sensor_name, const char* channel_name, int type) {
    // && stops at the first step that returns 0. On failure the sensor can hold an id with only
    // some of its settings applied.
    return _api__get_free_sensor_id(&handle_) && _api__set_sensor_type(handle_, type) &&
           _api__set_sensor_sensor_name(handle_, sensor_name) && _api__set_sensor_channel_name(handle_, channel_name) &&
           _api__set_sensor_active(handle_, 1);
}

int keyframe::get_type(int& kind) const {
    int code = 0;
    int result = _api__get_keyframe_type(handle_, &code);
    static const struct {
        int code, kind;
    } kinds[] = {{13, 4}, {14, 6}, {19, 6}, {22, 6},  {15, 3},   {16, 2},  {17, 1},
                 {20, 5}, {21, 7}, {80, 8}, {101, 9}, {110, 10}, {116, 11}};
    kind = 0;
    for (auto const& k : kinds)
        if (k.code == code) kind = k.kind;
    return result;
}
bool keyframe::get_float_handle(keyframe_handle& out) const {
    // out is bound even when the keyframe is invalid, with component 0 for the float form; the
    // return is only valid().
    out = keyframe_handle(handle_, 0);
    return valid();
}
bool keyframe::get_xyz_handle(int component, keyframe_handle& out) const {
    out = keyframe_handle(handle_, component);
    return valid();
}

// Both calls pass -999 where an id goes, as image::clear_sub_scene does.
int clear_scene(int viewport) {
    return _api__kolvane_set_scene_by_id(viewport, -999);
}
int clear_foreground_image() {
    return _api__kolvane_set_foreground_image(-999);
}

}  // namespace nuvutil
