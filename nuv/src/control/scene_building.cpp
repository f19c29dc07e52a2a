// The controlling side's scene building: scenes, containers and what they hold, built-in
// plug-ins, and the objects tests give the host (pools, clocks, keyframes, projectors,
// directors). Host thread only, like the C interface.
#include "nuv/stand_in.hpp"

#include "host_state.hpp"
#include "scene_tree.hpp"
#include "value_store.hpp"

#include "nuv/host.h"

#include <algorithm>

namespace nuvhost {

// The scene gets a stage, camera and light of its own, each with the scene as its owner.
int add_scene(std::string const& name) {
    object_table& objects = host().objects;
    int handle = objects.make(kind::scene);
    int stage = objects.make(kind::stage);
    int camera = objects.make(kind::camera);
    int light = objects.make(kind::light);
    objects.at(camera).owner = handle;
    objects.at(light).owner = handle;
    objects.at(stage).owner = handle;
    object& scene = objects.at(handle);
    scene.camera = camera;
    scene.light = light;
    scene.name = name;
    scene.stage = stage;
    return handle;
}

// The parent may be a scene or a container; anything else gives -1. A child of a scene records the
// scene, and a child of a container takes the container's scene.
int add_container(int parent, std::string const& name) {
    object* s = find(parent, kind::scene);
    object* p = find(parent, kind::container);
    if (!s && !p) return -1;
    int handle = new_container(name);
    object& c = host().objects.at(handle);
    if (s) {
        c.scene = parent;
        s->children.push_back(handle);
    } else {
        c.parent = parent;
        c.scene = p->scene;
        p->children.push_back(handle);
    }
    return handle;
}

// After this, name_of gives an empty name and the printed scene shows "(nameless)".
void make_nameless(int container) {
    if (object* c = find(container, kind::container)) {
        c->named = false;
        c->name.clear();
    }
}

// The box is six floats, the low corner's x, y, z and then the high corner's. Once set, it takes
// the place of a Text geometry's text extent for this container.
void set_bounding_box(int container, float const box[6]) {
    if (object* c = find(container, kind::container)) {
        c->has_box = true;
        std::copy(box, box + 6, c->box);
    }
}

// A class with only a name and the given fields, replacing any class of that name.
void define_builtin(std::string const& plugin, std::vector<field_info> fields) {
    plugin_class cls;
    cls.name = plugin;
    host().classes.define(std::move(cls), std::move(fields));
}

int add_geometry(int container, std::string const& plugin) {
    return attach(container, plugin, kind::geometry);
}
int add_function(int container, std::string const& plugin) {
    return attach(container, plugin, kind::function);
}

// The function belongs to the scene, not to a container. It never joins the driven set, so
// step_fields does not run it. Returns -1 when the scene or the class is unknown.
int add_scene_function(int scene, std::string const& plugin) {
    plugin_entry* entry = find_entry(plugin);
    object* s = find(scene, kind::scene);
    if (!s || !entry) return -1;
    int handle = make(kind::function);
    host().objects.at(handle).inst = new_instance(entry->info);
    s->scene_functions.push_back(handle);
    return handle;
}

void add_pool(std::string const& name, int number) {
    host().pools.add_pool(name, number);
}

// The new clock stays stopped until its clock_running value is set nonzero.
int add_clock(double seconds) {
    int c = make(kind::clock);
    write_values(host().objects.at(c), "clock_time", {number_value(seconds)});
    return c;
}

double clock_time(int clock) {
    object* c = find(clock, kind::clock);
    return c ? value_of(*c, "clock_time", 0) : 0;
}

int add_keyframe(int type_code) {
    int k = make(kind::keyframe);
    host().objects.at(k).code = type_code;
    return k;
}

void give_projector(int container, bool projector, bool projection_target) {
    if (object* c = find(container, kind::container))
        c->projector = projector, c->projection_target = projection_target;
}

// Gives 0 when the container has no mask value yet, and 0 too when the handle is not a container.
int projector_mask(int container) {
    object* c = find(container, kind::container);
    return c ? static_cast<int>(value_of(*c, "projector_mask", 0)) : 0;
}

// An unset field of view reads as 45; a handle that is not a container gives 0.
float projector_fov(int container) {
    object* c = find(container, kind::container);
    return c ? static_cast<float>(value_of(*c, "projector_fov", 45)) : 0;
}

void set_projector_values(int container, int mask, float fov) {
    if (object* c = find(container, kind::container)) {
        write_values(*c, "projector_mask", {number_value(mask)});
        write_values(*c, "projector_fov", {number_value(fov)});
    }
}

// Builds one object of the named kind and returns -1 for an unknown name. A viewport gives 0
// without making anything, and a scene takes the kind name as its name. Other kinds live in the
// first live scene, or in a new one called "scene". A geometry or function gets its own container
// named after the kind, with an empty "Text" class defined when none is known.
int add_object(std::string const& kind_name) {
    kind k;
    if (!kind_named(kind_name, k)) return -1;
    if (k == kind::viewport) return 0;
    if (k == kind::scene) return add_scene(kind_name);
    int scene = host().objects.first_live(kind::scene);
    if (scene < 0) scene = add_scene("scene");
    if (k == kind::container) return add_container(scene, kind_name);
    if (k == kind::geometry || k == kind::function) {
        int c = add_container(scene, kind_name);
        if (!find_entry("Text")) define_builtin("Text", {});
        return k == kind::geometry ? add_geometry(c, "Text") : add_function(c, "Text");
    }
    int handle = make(k);
    host().objects.at(handle).name = kind_name;
    return handle;
}

// The director is added to the scene's stage; a handle that is not a scene gives -1.
int add_director(int scene, std::string const& name) {
    object* s = find(scene, kind::scene);
    return s ? _api__stage_add_director(s->stage, name.c_str()) : -1;
}

}  // namespace nuvhost
