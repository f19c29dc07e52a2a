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

// Typed sub-objects of a container: from this plug-in's own container, from a container path, or
// from a container object.
#define NUVUTIL_SUB_OBJECT_CONSTRUCTORS(cls, property, type)                                            \
    cls() = default;                                                                                    \
    static cls own() { return cls(_api__get_objectid_local(property, type)); }                          \
    static cls at(const char* path) { return cls(_api__get_objectid(path, property, type)); }           \
    static cls of(object const& container) {                                                            \
        return cls(_api__get_objectid_from_id(container.id(), property, type));                          \
    }                                                                                                   \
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

#define NUVUTIL_RGB(op)                                                                                 \
    int get_##op(float& r, float& g, float& b) const { return _api__get_material_##op(handle_, &r, &g, &b); } \
    int set_##op(float r, float g, float b) const { return _api__set_material_##op(handle_, r, g, b); }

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
};

inline int container::get_function(const char* plugin, function& out) const {
    return _api__container_get_function(handle_, plugin, out.handle_address());
}
inline int container::get_material(material& out) const {
    return _api__container_get_material(handle_, out.handle_address());
}
inline int container::set_material(material const& m) const { return _api__container_set_material(handle_, m.id()); }
inline int container::get_texture(texture& out) const { return _api__container_get_texture(handle_, out.handle_address()); }
inline int container::set_texture(texture const& t) const { return _api__container_set_texture(handle_, t.id()); }

// Host functions without a handle: editor and host state.
inline int send_error_msg(const char* text) { return _api__gui_send_error_msg(text); }
inline int container_set_open(container const& c, int open) { return _api__gui_container_set_open(c.id(), open); }
inline int get_is_on_air(unsigned char& on_air) { return _api__kolvane_get_is_on_air(&on_air); }
inline int get_retrace_counter(int& counter) { return _api__kolvane_get_retrace_counter(&counter); }
// Un-projects the screen point through the container (none: 0) into out; the host's result.
int unproject(int mode, container const* through, float x, float y, vec3& out);

}  // namespace nuvutil
