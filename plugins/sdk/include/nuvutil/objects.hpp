// Value classes for the host's scene objects: each holds one host handle (-1 for none) and
// forwards to the host's C functions with that handle first. They own nothing: copying copies
// the handle, destroying a wrapper never touches the host object. A wrapper given as an argument
// is passed as its handle; a wrapper that receives a result is passed as the address of its
// handle. Host thread only.
#pragma once

#include "nuv/host.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace nuvutil {

class plugin_parameter;
struct vec3;

class object {
public:
    object() = default;
    explicit object(int handle) : handle_(handle) {}
    bool valid() const { return _api__object_valid(handle_) != 0; }
    int id() const { return handle_; }
    int set_changed() const { return _api__set_changed(handle_); }
    int* handle_address() { return &handle_; }

protected:
    int handle_ = -1;
};

class material;
class texture;
class function;
class projector;
class projection_target;

// Typed sub-objects of a container: from this plug-in's own container, from a container path, or
// from a container object.
#define NUVUTIL_SUB_OBJECT_CONSTRUCTORS(cls, property, type)                    \
    cls() = default;                                                            \
    static cls own() {                                                          \
        return cls(_api__get_objectid_local(property, type));                   \
    }                                                                           \
    static cls at(const char* path) {                                           \
        return cls(_api__get_objectid(path, property, type));                   \
    }                                                                           \
    static cls of(object const& container) {                                    \
        return cls(_api__get_objectid_from_id(container.id(), property, type)); \
    }                                                                           \
    explicit cls(int handle) : object(handle) {}

class container : public object {
public:
    container() = default;
    explicit container(int handle) : object(handle) {}
    // A path "#n" names the container by handle, any other path by names ("$A$B").
    explicit container(const char* path)
        : object(path && path[0] == '#' ? _api__get_objectid_from_objectid(std::atoi(path + 1))
                                        : _api__get_objectid(path, "", 2)) {}
    static container own() { return container(_api__get_objectid_local("", 2)); }
    static container from_handle(int handle) { return container(_api__get_objectid_from_objectid(handle)); }
    static container global(const char* name) { return container(_api__get_objectid_global(name, "", 2)); }

    int next() { return _api__container_next(&handle_); }
    int prev() { return _api__container_prev(&handle_); }
    int level_up() { return _api__container_level_up(&handle_); }
    int level_up_2() { return _api__container_level_up_2(&handle_); }
    int level_down() { return _api__container_level_down(&handle_); }
    int level_down_2() { return _api__container_level_down_2(&handle_); }

    int get_name(const char** name) const { return _api__container_get_name(handle_, name); }
    int set_name(const char* name) const { return _api__container_set_name(handle_, name); }
    int set_active(int active) const { return _api__container_set_active(handle_, active); }
    int get_active(int* active) const { return _api__container_get_active(handle_, active); }

    // The host's add modes: 2 before this container, 1 after it, 3 as its first child.
    int add_before(container& added) const { return _api__container_add(handle_, added.handle_address(), 2); }
    int add_after(container& added) const { return _api__container_add(handle_, added.handle_address(), 1); }
    int add_below(container& added) const { return _api__container_add(handle_, added.handle_address(), 3); }
    int copy(container const& reference, int mode) const { return _api__container_copy(handle_, reference.id(), mode); }
    int move(container const& reference, int mode) const { return _api__container_move(handle_, reference.id(), mode); }
    int delete_under() const { return _api__container_delete_under(handle_); }

    int get_function(const char* plugin, function& out) const;
    // Copies the container's function handles into list: up to max, or up to and including the
    // first -1. 0 when the host fails.
    int get_function_plugins(int* list, int max) const;
    int create_function(const char* path) const { return _api__container_create_function(handle_, path); }
    int create_geometry(const char* path) const { return _api__container_create_geometry(handle_, path); }
    int create_material(const char* path) const { return _api__container_create_material(handle_, path); }
    int get_material(material& out) const;
    int set_material(material const& m) const;
    int create_texture(const char* path) const { return _api__container_create_texture(handle_, path); }
    int get_texture(texture& out) const;
    int set_texture(texture const& t) const;
    int get_projector(projector& out) const;
    int get_projection_target(projection_target& out) const;
    // This container takes p's mask and field of view (the second form the mask only), and p is
    // bound to this container; 0 when p has no handle or this container no projector.
    int set_projector(projector& p) const;
    int set_projector_mask(projector& p) const;
    int get_bounding_box(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z) const {
        return _api__container_get_bounding_box(handle_, &min_x, &min_y, &min_z, &max_x, &max_y, &max_z);
    }
};

class position : public object {
public:
    NUVUTIL_SUB_OBJECT_CONSTRUCTORS(position, "TRANSFORMATION*POSITION", 3)
    int get(float& x, float& y, float& z) const { return _api__get_position(handle_, &x, &y, &z); }
    int set(float x, float y, float z) const { return _api__set_position(handle_, x, y, z); }
};

class rotation : public object {
public:
    NUVUTIL_SUB_OBJECT_CONSTRUCTORS(rotation, "TRANSFORMATION*ROTATION", 4)
    int get(float& x, float& y, float& z) const { return _api__get_rotation(handle_, &x, &y, &z); }
    int set(float x, float y, float z) const { return _api__set_rotation(handle_, x, y, z); }
};

class scaling : public object {
public:
    NUVUTIL_SUB_OBJECT_CONSTRUCTORS(scaling, "TRANSFORMATION*SCALING", 5)
    int get(float& x, float& y, float& z) const { return _api__get_scaling(handle_, &x, &y, &z); }
    int set(float x, float y, float z) const { return _api__set_scaling(handle_, x, y, z); }
};

#define NUVUTIL_RGB(op)                                      \
    int get_##op(float& r, float& g, float& b) const {       \
        return _api__get_material_##op(handle_, &r, &g, &b); \
    }                                                        \
    int set_##op(float r, float g, float b) const {          \
        return _api__set_material_##op(handle_, r, g, b);    \
    }

class material : public object {
public:
    NUVUTIL_SUB_OBJECT_CONSTRUCTORS(material, "MATERIAL", 10)
    NUVUTIL_RGB(color)
    NUVUTIL_RGB(ambient)
    NUVUTIL_RGB(diffuse)
    NUVUTIL_RGB(specular)
    NUVUTIL_RGB(emission)
    int get_enlighted(int& lit) const { return _api__get_material_enlighted(handle_, &lit); }
    int set_enlighted(int lit) const { return _api__set_material_enlighted(handle_, lit); }
    int get_alpha(float& alpha) const { return _api__get_material_alpha(handle_, &alpha); }
    int set_alpha(float alpha) const { return _api__set_material_alpha(handle_, alpha); }
    int get_shininess(float& s) const { return _api__get_material_shininess(handle_, &s); }
    int set_shininess(float s) const { return _api__set_material_shininess(handle_, s); }
};
#undef NUVUTIL_RGB

class texture : public object {
public:
    NUVUTIL_SUB_OBJECT_CONSTRUCTORS(texture, "TEXTURE", 33)
    int get_map_type(int& type) const { return _api__get_texture_map_type(handle_, &type); }
    int set_map_type(int type) const { return _api__set_texture_map_type(handle_, type); }
    int get_wrap_type(int& type) const { return _api__get_texture_wrap_type(handle_, &type); }
    int set_wrap_type(int type) const { return _api__set_texture_wrap_type(handle_, type); }
};

class geometry : public object {
public:
    NUVUTIL_SUB_OBJECT_CONSTRUCTORS(geometry, "GEOM", 50)
    // Moves a field value between the descriptor and this geometry (see plugin_parameter).
    int get_params(plugin_parameter& descriptor) const;
    int set_params(plugin_parameter& descriptor) const;
    int rebuild() const { return _api__rebuild_geom(handle_); }
};

#undef NUVUTIL_SUB_OBJECT_CONSTRUCTORS

class channel : public object {
public:
    channel() = default;
    explicit channel(int handle) : object(handle) {}
};

class animation : public object {
public:
    animation() = default;
    explicit animation(int handle) : object(handle) {}
    int get_channel(const char* name, channel& out) const {
        return _api__animation_get_channel(handle_, name, out.handle_address());
    }
    int add_channel(const char* name, channel& out) const {
        return _api__animation_add_channel(handle_, name, out.handle_address());
    }
};

class function : public object {
public:
    function() = default;
    explicit function(int handle) : object(handle) {}
    int get_params(plugin_parameter& descriptor) const;
    int set_params(plugin_parameter& descriptor) const;
    int get_type(const char** name) const { return _api__get_function_type(handle_, name); }
    int get_dataptr(void** block) const { return _api__get_function_dataptr(handle_, block); }
    int dispatcher(intptr_t op, const void* argument) const { return _api__function_dispatcher(handle_, op, argument); }
    int get_animation(animation& out) const { return _api__function_get_animation(handle_, out.handle_address()); }
    int create_animation() const { return _api__function_create_animation(handle_); }
};

class director : public object {
public:
    director() = default;
    explicit director(int handle) : object(handle) {}
    static director by_name(const char* name) { return director(_api__get_director_id_by_name(name)); }
};

class stage : public object {
public:
    stage() = default;
    explicit stage(int handle) : object(handle) {}
    int get_director(const char* name, director& out) const {
        return _api__stage_get_director(handle_, name, out.handle_address());
    }
    int add_director(const char* name) const { return _api__stage_add_director(handle_, name); }
};

class scene : public object {
public:
    scene() = default;
    explicit scene(int handle) : object(handle) {}
    static scene own() { return scene(_api__get_sceneid_local("SCENE", 0)); }
    int redraw() const { return _api__scene_redraw(handle_); }
    int get_function(const char* name, function& out) const {
        return _api__get_scene_function(handle_, name, out.handle_address());
    }
    int get_stage(stage& out) const { return _api__scene_get_stage(handle_, out.handle_address()); }
    int get_root(container& out) const {
        int root = -1;
        int result = _api__scene_get_root(handle_, &root);
        out = container(_api__get_objectid_from_objectid(root));
        return result;
    }
    // Screen-to-video position and centre by index; the host writes three floats into out.
    int s2v_get_pos(int index, vec3& out) const;
    int s2v_get_center(int index, vec3& out) const;
    int s2v_set_pos(int index, vec3 const& v) const;
    int s2v_set_center(int index, vec3 const& v) const;
    int get_container(int number, container& out) const {
        int found = -1;
        int result = _api__scene_get_container(handle_, number, &found);
        out = container(_api__get_objectid_from_objectid(found));
        return result;
    }
};

inline int container::get_function(const char* plugin, function& out) const {
    return _api__container_get_function(handle_, plugin, out.handle_address());
}
inline int container::get_material(material& out) const {
    return _api__container_get_material(handle_, out.handle_address());
}
inline int container::set_material(material const& m) const {
    return _api__container_set_material(handle_, m.id());
}
inline int container::get_texture(texture& out) const {
    return _api__container_get_texture(handle_, out.handle_address());
}
inline int container::set_texture(texture const& t) const {
    return _api__container_set_texture(handle_, t.id());
}

// Pools of named items. Every item operation gives 0 while the pool number is -1.
class pool : public object {
public:
    explicit pool(const char* name) { _api__pool_get_pool(name, &number_); }
    // Takes the other pool's number; both pools then hold no item.
    pool(pool& other) : object(), number_(other.number_) { other.handle_ = -1; }
    int number() const { return number_; }
    int item() const { return handle_; }
    int exists(const char* name) const { return number_ == -1 ? 0 : _api__pool_item_exist(number_, name); }
    static int pool_exists(const char* name) { return _api__pool_pool_exist(name); }
    int create(const char* name) {
        if (number_ == -1) return 0;
        _api__pool_create_item(number_, &handle_);
        return _api__pool_save(number_, name, handle_);
    }
    int get(const char* name) { return get(name, name); }
    int get(const char* name, const char* new_name) {
        if (number_ == -1) return 0;
        _api__pool_get_object(number_, name, &handle_);
        return _api__pool_save(number_, new_name, handle_);
    }
    int remove(const char* name) const {
        if (number_ == -1 || !exists(name)) return 0;
        _api__pool_delete(number_, name);
        return 1;
    }
    // The item of a pool numbered 1, 2 or 4 (0 for a pool of another number).
    int read(int expected_number, const char* name, object& out) const {
        if (number_ == -1 || number_ != expected_number) return 0;
        return _api__pool_get_object(number_, name, out.handle_address());
    }
    int done(object& item) const {
        if (number_ != 4) return 0;
        int result = _api__pool_done_object(4, item.id());
        *item.handle_address() = -1;
        return result;
    }

private:
    int number_ = -1;
};

class clock : public object {
public:
    clock() = default;
    explicit clock(int handle) : object(handle) {}
    int set_time(int hours, int minutes, int seconds, int hundredths) const {
        if (handle_ == -1) return 0;
        return _api__clock_set_time(handle_, hours * 3600 + minutes * 60 + seconds + hundredths * 0.01);
    }
    int get_time(int& hours, int& minutes, int& seconds, double& hundredths) const {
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
};

// A sensor is valid when its handle is above 0; the host is not asked.
class sensor : public object {
public:
    sensor() = default;
    bool valid() const { return handle_ > 0; }
    bool create(const char* sensor_name, const char* channel_name, int type) {
        return _api__get_free_sensor_id(&handle_) && _api__set_sensor_type(handle_, type) &&
               _api__set_sensor_sensor_name(handle_, sensor_name) &&
               _api__set_sensor_channel_name(handle_, channel_name) && _api__set_sensor_active(handle_, 1);
    }
};

class image : public object {
public:
    image() = default;
    explicit image(int handle) : object(handle) {}
    bool create(int a, int b, int c) { return take(_api__create_image(-1, a, b, c)); }
    bool create_from_file(const char* name) { return take(_api__create_image_from_file(-1, name)); }
    int save() const { return _api__save_image(handle_, 0); }
    int save(int argument) const { return _api__save_image(handle_, argument); }
    int clear_sub_scene() const { return _api__image_set_subScene_scene(handle_, -999); }

private:
    bool take(int result) {
        if (result < 0) return false;
        handle_ = result;
        return true;
    }
};

// A keyframe and the component of its value that an operation addresses.
struct keyframe_handle {
    int keyframe = -1;
    int component = 0;
};

class keyframe : public object {
public:
    keyframe() = default;
    explicit keyframe(int handle) : object(handle) {}
    // The host's result; kind is the SDK's kind of the host's type code (0 for codes not known).
    int get_type(int& kind) const {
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
    // (keyframe, component 0) for a float keyframe, (keyframe, component) for an xyz keyframe.
    bool get_handle(keyframe_handle& out, int component = 0) const {
        out.keyframe = handle_;
        out.component = component;
        return valid();
    }
};

// Binds handle to this plug-in's container when the host's test says it has the thing asked
// for, else to -1; the test's result.
inline int bind_own_if(int (*has)(int), int& handle) {
    int c = _api__get_objectid_local("", 2);
    int result = has(c);
    handle = result ? c : -1;
    return result;
}

// A container's projector or projection target; without a handle nothing reaches the host.
class projector : public object {
public:
    projector() = default;
    explicit projector(int handle) : object(handle) {}
    // Binds to this plug-in's container when it has a projector; the host's answer.
    int own() { return bind_own_if(_api__container_has_projector, handle_); }
    int get_mask(int& mask) const { return handle_ == -1 ? 0 : _api__get_projector_mask(handle_, &mask); }
    int set_mask(int mask) const { return handle_ == -1 ? 0 : _api__set_projector_mask(handle_, mask); }
    int get_fov(float& fov) const { return handle_ == -1 ? 0 : _api__get_projector_fov(handle_, &fov); }
    int set_fov(float fov) const { return handle_ == -1 ? 0 : _api__set_projector_fov(handle_, fov); }
};

class projection_target : public object {
public:
    projection_target() = default;
    explicit projection_target(int handle) : object(handle) {}
    int own() { return bind_own_if(_api__container_has_projection_target, handle_); }
};

// A viewport is a number the host is not asked about.
class viewport : public object {
public:
    explicit viewport(int number) : object(number) {}
    int set_active(int active) const { return handle_ < 0 ? 0 : _api__viewport_set_active(handle_, active); }
};

class camera : public object {
public:
    camera() = default;
    explicit camera(int handle) : object(handle) {}
    static camera own() { return camera(_api__get_cameraid_local("RENDERCAMERA", 62)); }
    static camera by_number(int number) { return camera(_api__get_cameraid(number, "RENDERCAMERA", 62)); }
    int get_position(float& x, float& y, float& z) const { return _api__get_camera_position(handle_, &x, &y, &z); }
    int set_position(float x, float y, float z) const { return _api__set_camera_position(handle_, x, y, z); }
};

inline int container::get_projector(projector& out) const {
    if (!_api__container_has_projector(handle_)) return 0;
    out = projector(handle_);
    return 1;
}
inline int container::get_projection_target(projection_target& out) const {
    if (!_api__container_has_projection_target(handle_)) return 0;
    out = projection_target(handle_);
    return 1;
}
inline int container::set_projector(projector& p) const {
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
inline int container::set_projector_mask(projector& p) const {
    if (p.id() == -1 || !_api__container_has_projector(handle_)) return 0;
    int mask = 0;
    p.get_mask(mask);
    _api__set_projector_mask(handle_, mask);
    p = projector(handle_);
    return 1;
}

// Host functions without a handle: editor and host state.
inline int send_error_msg(const char* text) {
    return _api__gui_send_error_msg(text);
}
inline int container_set_open(container const& c, int open) {
    return _api__gui_container_set_open(c.id(), open);
}
inline int get_is_on_air(unsigned char& on_air) {
    return _api__kolvane_get_is_on_air(&on_air);
}
inline int get_retrace_counter(int& counter) {
    return _api__kolvane_get_retrace_counter(&counter);
}
// Un-projects the screen point through the container (none: 0) into out; the host's result.
int unproject(int mode, container const* through, float x, float y, vec3& out);

}  // namespace nuvutil
