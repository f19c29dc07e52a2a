// Value classes for the host's scene objects: each holds one host handle (-1 for none) and
// forwards to the host's C functions with that handle first. They own nothing: copying copies
// the handle, destroying a wrapper never touches the host object. The methods that forward one
// call come from the host's table (NUVUTIL_MEMBERS_..., nuvutil/wrapper_members.hpp, made in the
// build); those that do more are declared here. Host thread only.
#pragma once

#include "nuv/host.h"
#include "nuvutil/wrapper_members.hpp"

namespace nuvutil {

class plugin_parameter;
struct vec3;

class object {
public:
    object() = default;
    explicit object(int handle) : handle_(handle) {}
    bool valid() const;
    int id() const { return handle_; }
    int set_changed() const;
    // Where a wrapper receiving a result from the host has its handle written.
    int* handle_address() { return &handle_; }

protected:
    int handle_ = -1;
};

// The typed parts of a container: from this plug-in's own container (own), from the container at
// a path (at) or from a container object (of), each with the part's property path and type code.
#define NUVUTIL_OWN(cls) static cls own()
#define NUVUTIL_AT(cls) static cls at(const char* path)
#define NUVUTIL_OF(cls) static cls of(object const& container)

class container : public object {
public:
    using object::object;
    // A path "#n" names the container by handle, any other path by names ("$A$B").
    explicit container(const char* path);
    static container own();
    static container of(object const& container);
    static container from_handle(int handle);
    static container global(const char* name);

    // The host's add modes: 2 before this container, 1 after it, 3 as its first child.
    int add_before(container& added) const;
    int add_after(container& added) const;
    int add_below(container& added) const;
    // The host's neighbour codes: 1 a next sibling, 2 a previous one, 3 a child.
    int has_next() const;
    int has_prev() const;
    int has_child() const;
    // Copies the container's function handles into list: up to max, or up to and including the
    // first -1. 0 when the host fails.
    int get_function_plugins(int* list, int max) const;
    int get_projector(projector& out) const;
    int get_projection_target(projection_target& out) const;
    // This container takes p's mask and field of view (the second form the mask only), and p is
    // bound to this container; 0 when p has no handle or this container no projector.
    int set_projector(projector& p) const;
    int set_projector_mask(projector& p) const;
    NUVUTIL_MEMBERS_container
};

class position : public object {
public:
    using object::object;
    NUVUTIL_OWN(position);
    NUVUTIL_AT(position);
    NUVUTIL_OF(position);
    NUVUTIL_MEMBERS_position
};

class rotation : public object {
public:
    using object::object;
    NUVUTIL_OWN(rotation);
    NUVUTIL_AT(rotation);
    NUVUTIL_OF(rotation);
    NUVUTIL_MEMBERS_rotation
};

class scaling : public object {
public:
    using object::object;
    NUVUTIL_OWN(scaling);
    NUVUTIL_AT(scaling);
    NUVUTIL_OF(scaling);
    NUVUTIL_MEMBERS_scaling
};

class center : public object {
public:
    using object::object;
    NUVUTIL_OWN(center);
    NUVUTIL_AT(center);
    NUVUTIL_OF(center);
    NUVUTIL_MEMBERS_center
};

class mask : public object {
public:
    using object::object;
    NUVUTIL_OWN(mask);
    NUVUTIL_OF(mask);
    NUVUTIL_MEMBERS_mask
};

class mask_target : public object {
public:
    using object::object;
    NUVUTIL_OWN(mask_target);
    NUVUTIL_OF(mask_target);
    NUVUTIL_MEMBERS_mask_target
};

class material : public object {
public:
    using object::object;
    NUVUTIL_OWN(material);
    NUVUTIL_AT(material);
    NUVUTIL_OF(material);
    NUVUTIL_MEMBERS_material
};

class expert : public object {
public:
    using object::object;
    NUVUTIL_OWN(expert);
    NUVUTIL_OF(expert);
    NUVUTIL_MEMBERS_expert
};

class texture : public object {
public:
    using object::object;
    NUVUTIL_OWN(texture);
    NUVUTIL_AT(texture);
    NUVUTIL_OF(texture);
    NUVUTIL_MEMBERS_texture
};

class alpha : public object {
public:
    using object::object;
    NUVUTIL_OWN(alpha);
    NUVUTIL_AT(alpha);
    NUVUTIL_OF(alpha);
    NUVUTIL_MEMBERS_alpha
};

class key : public object {
public:
    using object::object;
    NUVUTIL_OWN(key);
    NUVUTIL_AT(key);
    NUVUTIL_OF(key);
    NUVUTIL_MEMBERS_key
};

class geometry : public object {
public:
    using object::object;
    NUVUTIL_OWN(geometry);
    NUVUTIL_AT(geometry);
    NUVUTIL_OF(geometry);
    // Moves a field value between the descriptor and this geometry (see plugin_parameter).
    int get_params(plugin_parameter& descriptor) const;
    int set_params(plugin_parameter& descriptor) const;
    NUVUTIL_MEMBERS_geometry
};

class clipper : public object {
public:
    using object::object;
    NUVUTIL_OWN(clipper);
    static clipper by_number(int number);
    NUVUTIL_MEMBERS_clipper
};

class clipper_target : public object {
public:
    using object::object;
    NUVUTIL_OWN(clipper_target);
    NUVUTIL_OF(clipper_target);
    NUVUTIL_MEMBERS_clipper_target
};

class window_mask : public object {
public:
    using object::object;
    NUVUTIL_OWN(window_mask);
    NUVUTIL_OF(window_mask);
    NUVUTIL_MEMBERS_window_mask
};

class director : public object {
public:
    using object::object;
    NUVUTIL_OF(director);
    static director by_name(const char* name);
    NUVUTIL_MEMBERS_director
};

#undef NUVUTIL_OWN
#undef NUVUTIL_AT
#undef NUVUTIL_OF

class function : public object {
public:
    using object::object;
    int get_params(plugin_parameter& descriptor) const;
    int set_params(plugin_parameter& descriptor) const;
    NUVUTIL_MEMBERS_function
};

class geomod : public object {
public:
    using object::object;
    NUVUTIL_MEMBERS_geomod
};

class animation : public object {
public:
    using object::object;
    NUVUTIL_MEMBERS_animation
};

class channel : public object {
public:
    using object::object;
    NUVUTIL_MEMBERS_channel
};

class stage : public object {
public:
    using object::object;
    NUVUTIL_MEMBERS_stage
};

class georef : public object {
public:
    using object::object;
    NUVUTIL_MEMBERS_georef
};

class scene : public object {
public:
    using object::object;
    static scene own();
    // The root (the first top-level container) and the top-level container of that number, as
    // containers looked up by handle.
    int get_root(container& out) const;
    int get_container(int number, container& out) const;
    // Screen-to-video position and centre by index; the host writes three floats into out.
    int s2v_get_pos(int index, vec3& out) const;
    int s2v_get_center(int index, vec3& out) const;
    int s2v_set_pos(int index, vec3 const& v) const;
    int s2v_set_center(int index, vec3 const& v) const;
    NUVUTIL_MEMBERS_scene
};

class image : public object {
public:
    using object::object;
    static image by_number(int number);
    // A new image (the host's result a handle, negative when it refuses); false when refused.
    bool create(int width, int height, int format);
    bool create_from_file(const char* name);
    int save() const;
    int save(int argument) const;
    int clear_sub_scene() const;
    NUVUTIL_MEMBERS_image
};

class font : public object {
public:
    using object::object;
    static font by_number(int number);
    NUVUTIL_MEMBERS_font
};

class camera : public object {
public:
    using object::object;
    static camera own();
    static camera by_number(int number);
    NUVUTIL_MEMBERS_camera
};

class light : public object {
public:
    using object::object;
    static light own();
    static light by_number(int number);
    NUVUTIL_MEMBERS_light
};

// Pools of named items. Every item operation gives 0 while the pool number is -1.
class pool : public object {
public:
    explicit pool(const char* name);
    // Takes the other pool's number; both pools then hold no item.
    pool(pool& other);
    int number() const { return number_; }
    int item() const { return handle_; }
    int exists(const char* name) const;
    static int pool_exists(const char* name);
    int create(const char* name);
    int get(const char* name);
    int get(const char* name, const char* new_name);
    int remove(const char* name) const;
    // The item of a pool numbered 1, 2 or 4 (0 for a pool of another number).
    int read_1(const char* name, object& out) const;
    int read_2(const char* name, object& out) const;
    int read_4(const char* name, object& out) const;
    // Gives an item of pool 4 back; the item then holds no handle.
    int done(object& item) const;
    // Kept for callers that name a pool by two texts: no host call, 1.
    int select(const char* name, const char* kind) const;

private:
    int read(int expected_number, const char* name, object& out) const;
    int number_ = -1;
};

// Every operation but the direction pair gives 0 without a handle, asking nothing of the host.
class clock : public object {
public:
    using object::object;
    // The time as hours, minutes, seconds and hundredths, sent as seconds (set_time(double) and
    // get_time(double&) pass the seconds themselves).
    int set_time(int hours, int minutes, int seconds, int hundredths) const;
    int get_time(int& hours, int& minutes, int& seconds, double& hundredths) const;
    NUVUTIL_MEMBERS_clock
};

// A sensor is valid when its handle is above 0; the host is not asked.
class sensor : public object {
public:
    using object::object;
    bool valid() const { return handle_ > 0; }
    // A free sensor of the type, named, on the channel and active; false at the first step the
    // host refuses.
    bool create(const char* sensor_name, const char* channel_name, int type);
    NUVUTIL_MEMBERS_sensor
};

// A keyframe and the component of its value that a handle operation addresses.
class keyframe_handle : public object {
public:
    keyframe_handle() = default;
    keyframe_handle(int keyframe, int component) : object(keyframe), component_(component) {}
    int component() const { return component_; }
    NUVUTIL_MEMBERS_keyframe_handle

        private : int component_ = 0;
};

class keyframe : public object {
public:
    using object::object;
    // The host's result; kind is the SDK's kind of the host's type code (0 for codes not known).
    int get_type(int& kind) const;
    // A float keyframe's handle is (keyframe, 0), an xyz keyframe's (keyframe, the component
    // asked for); whether the keyframe is valid.
    bool get_float_handle(keyframe_handle& out) const;
    bool get_xyz_handle(int component, keyframe_handle& out) const;
    NUVUTIL_MEMBERS_keyframe
};

// A container's projector or projection target; without a handle nothing reaches the host.
class projector : public object {
public:
    using object::object;
    // Binds to this plug-in's container when it has a projector; the host's answer.
    int own();
    NUVUTIL_MEMBERS_projector
};

class projection_target : public object {
public:
    using object::object;
    int own();
    NUVUTIL_MEMBERS_projection_target
};

// A viewport is a number the host is not asked about; a negative one reaches nothing.
class viewport : public object {
public:
    explicit viewport(int number) : object(number) {}
    NUVUTIL_MEMBERS_viewport
};

// Host functions without a handle beyond those that forward one call: un-projecting a screen
// point through a container (none: 0) into out, with the host's result; clearing a viewport's
// scene and the foreground image (-999 in place of the object).
int unproject(int mode, container const* through, float x, float y, vec3& out);
int clear_scene(int viewport);
int clear_foreground_image();

}  // namespace nuvutil
