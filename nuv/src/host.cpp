// The renderer host stand-in: the C plug-in interface over an in-memory scene, and the
// controlling side declared in stand_in.hpp. Every object (scene, container, geometry,
// function, transformation, material, texture, stage, director) lives in one table under a
// handle that is never reused, so a stale handle stays invalid for good.
#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include "host_state.hpp"
#include "journal_text.hpp"
#include "scene_tree.hpp"
#include "object_paths.hpp"
#include "object_values.hpp"
#include "extent.hpp"
#include "console.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>

namespace nuvhost {
namespace {

// Copies one field of a plug-in instance, found by its byte offset, into value. It returns 0 when
// the handle is not a live object of kind k, has no instance, or the given plug-in name differs
// from the instance's own, and also when no field sits at that offset.
int params_get(int handle, kind k, const char* plugin, int offset, void* value) {
    object* o = find(handle, k);
    if (!o || !o->inst || !plugin || !value || o->inst->plugin != plugin) return 0;
    plugin_entry* entry = find_entry(plugin);
    field_info const* f = entry ? field_at(entry->info, offset) : nullptr;
    if (!f) return 0;
    if (is_text_type(f->data_type)) {
        char* buffer = *static_cast<char**>(value);
        if (!buffer) return 0;
        std::string const& held = o->inst->texts[offset];
        // For text fields, value holds a char* buffer from the caller. At most string_length bytes
        // are copied and a terminator follows them, so the buffer needs string_length + 1 bytes.
        // Held "hello" with a length of 3 gives "hel", and a negative length gives an empty
        // string.
        std::size_t n = std::min(held.size(), static_cast<std::size_t>(std::max(f->string_length, 0)));
        std::memcpy(buffer, held.data(), n);
        buffer[n] = '\0';
    } else if (f->data_type == NUV_DATA) {
        *static_cast<void**>(value) = *static_cast<void**>(slot_address(*o->inst, offset));
    } else {
        // Every field that is neither text nor data moves as exactly four raw bytes.
        std::memcpy(value, slot_address(*o->inst, offset), 4);
    }
    return 1;
}

// Mirrors params_get with the same checks. Text goes through store_text with the field's info, a
// data field stores the caller's pointer itself, and anything else is copied in as four bytes.
int params_set(int handle, kind k, const char* plugin, int offset, void* value) {
    object* o = find(handle, k);
    if (!o || !o->inst || !plugin || !value || o->inst->plugin != plugin) return 0;
    plugin_entry* entry = find_entry(plugin);
    field_info const* f = entry ? field_at(entry->info, offset) : nullptr;
    if (!f) return 0;
    if (is_text_type(f->data_type))
        store_text(*o->inst, *f, *static_cast<char**>(value));
    else if (f->data_type == NUV_DATA)
        *static_cast<void**>(slot_address(*o->inst, offset)) = *static_cast<void**>(value);
    else
        std::memcpy(slot_address(*o->inst, offset), value, 4);
    return 1;
}

// Replaces *handle with the container that step picks. If the start or the result is not a live
// container, *handle becomes -1 and the call returns 0, so a failed step loses the caller's
// handle.
int navigate(int* handle, std::function<int(object&, int)> const& step) {
    if (!handle) return 0;
    object* c = find(*handle, kind::container);
    int to = c ? step(*c, *handle) : -1;
    *handle = find(to, kind::container) ? to : -1;
    return *handle >= 0;
}

// Finds the container in the list siblings_of returns and gives the entry delta places away, or -1
// past either end. For the list {4, 7, 9}, stepping -1 from 7 gives 4, while stepping +1 from 9
// reaches index 3 and gives -1.
int sibling(int container, int delta) {
    std::vector<int>* list = siblings_of(container);
    if (!list) return -1;
    auto at = std::find(list->begin(), list->end(), container);
    if (at == list->end()) return -1;
    long index = (at - list->begin()) + delta;
    return index < 0 || index >= static_cast<long>(list->size()) ? -1 : (*list)[static_cast<std::size_t>(index)];
}
}  // namespace

}  // namespace nuvhost

using namespace nuvhost;

extern "C" {

// ---- objects ----

int _api__object_valid(int handle) {
    // Accepts a live handle of any kind, not only containers.
    return any_object(handle) != nullptr;
}

// Journals the call even for a dead handle. The result only reports whether the handle is live.
int _api__set_changed(int handle) {
    journal("set_changed " + std::to_string(handle));
    return any_object(handle) != nullptr;
}

int _api__get_objectid_local(const char* property, int) {
    // When failing reports this call's name, the lookup is skipped and the caller gets -1.
    if (failing("_api__get_objectid_local")) return -1;
    return sub_object(caller_container(), text_or(property));
}

// The path is resolved to a container first, then the property is looked up beneath it.
int _api__get_objectid(const char* path, const char* property, int) {
    return sub_object(resolve_path(text_or(path)), text_or(property));
}

int _api__get_objectid_from_id(int container, const char* property, int) {
    return sub_object(container, text_or(property));
}

// Hands back the id unchanged only when it names a live container, and -1 otherwise.
int _api__get_objectid_from_objectid(int id) {
    return find(id, kind::container) ? id : -1;
}

// Searches by name only among the caller scene's direct children, not deeper.
int _api__get_objectid_global(const char* name, const char* property, int) {
    object* s = find(caller_scene(), kind::scene);
    if (!s || !name) return -1;
    return sub_object(find_named(s->children, name), text_or(property));
}

int _api__get_sceneid_local(const char*, int) {
    return caller_scene();
}

// Looks on the caller scene's stage. The result is -1 when the scene, the name or the director is
// missing.
int _api__get_director_id_by_name(const char* name) {
    object* s = find(caller_scene(), kind::scene);
    int director = -1;
    if (s && name) _api__stage_get_director(s->stage, name, &director);
    return director;
}

// ---- plug-in fields ----

int _api__set_plugin_parameter(const char* plugin, const char* field, int* data_type, int* byte_offset,
                               int* string_length, int* extra_info) {
    // Looks a field up by name. An unknown plug-in or field sets every requested output to 0 and
    // returns 0. Output pointers that are null are skipped.
    field_info const* f = nullptr;
    if (plugin && field)
        if (plugin_entry* e = find_entry(plugin)) f = field_by_name(e->info, field);
    if (data_type) *data_type = f ? f->data_type : 0;
    if (byte_offset) *byte_offset = f ? f->byte_offset : 0;
    if (string_length) *string_length = f ? f->string_length : 0;
    if (extra_info) *extra_info = f ? f->extra_info : 0;
    return f ? 1 : 0;
}

int _api__print_plugin_parameter_all(void) {
    journal("print_plugin_parameter_all");
    return 1;
}

int _api__print_plugin_parameter(void) {
    journal("print_plugin_parameter");
    return 1;
}

// The unnamed int arguments are ignored; only the handle, plug-in name and byte offset select the
// field.
int _api__get_geom_params(int geometry, int, const char* plugin, int byte_offset, void* value) {
    return params_get(geometry, kind::geometry, plugin, byte_offset, value);
}

int _api__set_geom_params(int geometry, int, const char* plugin, int byte_offset, void* value, int, int) {
    return params_set(geometry, kind::geometry, plugin, byte_offset, value);
}

int _api__get_function_params(int function, int, const char* plugin, int byte_offset, void* value) {
    return params_get(function, kind::function, plugin, byte_offset, value);
}

int _api__set_function_params(int function, int, const char* plugin, int byte_offset, void* value, int, int) {
    return params_set(function, kind::function, plugin, byte_offset, value);
}

int _api__get_text_property(int geometry, int w0, int w34, int*, int*, int*, int*, int*, int*, int*, int*, float*,
                            float*, float*, float*, float*, float*, float*, float*, float*, float*, float*, int*) {
    // Only the geometry and the first two ints are journaled, and none of the output pointers is
    // written.
    journal("get_text_property " + std::to_string(geometry) + " " + std::to_string(w0) + " " + std::to_string(w34));
    return find(geometry, kind::geometry) != nullptr;
}

int _api__set_text_property(int geometry, int w0, int w34, int w35, int, int, int, int, int, int, int, float, float,
                            float, float, float*, float*, float*, float*, float*) {
    // Journals the geometry and three of the ints; the remaining values are not stored anywhere.
    journal("set_text_property " + std::to_string(geometry) + " " + std::to_string(w0) + " " + std::to_string(w34) +
            " " + std::to_string(w35));
    return find(geometry, kind::geometry) != nullptr;
}

int _api__rebuild_geom(int geometry) {
    journal("rebuild_geom " + std::to_string(geometry));
    return find(geometry, kind::geometry) != nullptr;
}

// The name points into the instance's own plug-in string, so it stays valid only while that
// function object and its instance do.
int _api__get_function_type(int function, const char** name) {
    object* f = find(function, kind::function);
    if (!f || !name) return 0;
    *name = f->inst->plugin.c_str();
    return 1;
}

// block receives whatever the instance's block() returns, so the caller works directly on the
// instance's data.
int _api__get_function_dataptr(int function, void** block) {
    object* f = find(function, kind::function);
    if (!f || !block) return 0;
    *block = f->inst->block();
    return 1;
}

int _api__function_dispatcher(int function, intptr_t op, const void* argument) {
    if (!find(function, kind::function)) return 0;
    std::string operation;
    // An op from 1 to 0x7FFFFFFF is read as four characters packed high byte first, so 0x41424344
    // becomes "ABCD". Any other op is taken as a pointer to a C string.
    if (op > 0 && op <= 0x7FFFFFFF) {
        for (int shift = 24; shift >= 0; shift -= 8) operation += static_cast<char>((op >> shift) & 0xFF);
    } else {
        operation = text_or(reinterpret_cast<const char*>(op));
    }
    // Each dispatch is recorded as "function operation argument".
    host().rec.dispatches.push_back(std::to_string(function) + " " + operation + " " +
                                    text_or(static_cast<const char*>(argument)));
    return 1;
}

int _api__get_scene_function(int scene, const char* name, int* function) {
    object* s = find(scene, kind::scene);
    if (!function) return 0;
    *function = -1;
    if (!s || !name) return 0;
    // The first scene function whose plug-in name matches wins.
    for (int f : s->scene_functions)
        if (object* fo = find(f, kind::function); fo && fo->inst->plugin == name) {
            *function = f;
            return 1;
        }
    return 0;
}

// ---- containers ----

int _api__container_level_down(int* handle) {
    // Moves to the first child; on a container with no children the handle becomes -1.
    return navigate(handle, [](object& c, int) { return c.children.empty() ? -1 : c.children.front(); });
}

int _api__container_level_down_2(int* handle) {
    return _api__container_level_down(handle);
}

int _api__container_level_up(int* handle) {
    // Moves to the parent. A parent that is not a live container, such as a scene, leaves -1.
    return navigate(handle, [](object& c, int) { return c.parent; });
}

int _api__container_level_up_2(int* handle) {
    return _api__container_level_up(handle);
}

int _api__container_next(int* handle) {
    // Steps to the next sibling; from the last one the handle becomes -1.
    return navigate(handle, [](object&, int h) { return sibling(h, 1); });
}

int _api__container_prev(int* handle) {
    return navigate(handle, [](object&, int h) { return sibling(h, -1); });
}

// Containers made by _api__container_add are unnamed, so they return 0 with a null name even
// though their name string exists.
int _api__container_get_name(int container, const char** name) {
    object* c = find(container, kind::container);
    if (!name) return 0;
    *name = nullptr;
    if (!c || !c->named) return 0;
    *name = c->name.c_str();
    return 1;
}

// Any name, even an empty one, marks the container as named.
int _api__container_set_name(int container, const char* name) {
    object* c = find(container, kind::container);
    if (!c || !name) return 0;
    c->name = name;
    c->named = true;
    return 1;
}

int _api__container_set_active(int container, int active) {
    object* c = find(container, kind::container);
    if (!c) return 0;
    c->active = active != 0;
    return 1;
}

int _api__container_get_active(int container, int* active) {
    object* c = find(container, kind::container);
    if (!c || !active) return 0;
    *active = c->active ? 1 : 0;
    return 1;
}

// Creates an unnamed container and places it by mode relative to reference, which may be a
// container or a scene. If place refuses, the new entry is only marked dead, and because handles
// are never reused it stays invalid.
int _api__container_add(int reference, int* added, int mode) {
    if (added) *added = -1;
    if (!added || failing("_api__container_add")) return 0;
    if (!find(reference, kind::container) && !find(reference, kind::scene)) return 0;
    int handle = new_container("");
    host().objects[handle].named = false;
    if (!place(handle, reference, mode)) {
        host().objects[handle].alive = false;
        return 0;
    }
    *added = handle;
    return 1;
}

// The source subtree is deep-copied and then placed. When placing fails the copy is killed, and
// the new handle is never returned to the caller.
int _api__container_copy(int source, int reference, int mode) {
    if (failing("_api__container_copy") || !find(source, kind::container)) return 0;
    if (!find(reference, kind::container) && !find(reference, kind::scene)) return 0;
    int copy = deep_copy(source);
    if (!place(copy, reference, mode)) {
        kill(copy);
        return 0;
    }
    return 1;
}

int _api__container_move(int container, int reference, int mode) {
    if (!find(container, kind::container)) return 0;
    // Walks up from reference through the parents. Meeting the container means the reference lies
    // inside its own subtree: moving 5 under 9 along the chain 9, 7, 5 returns 0.
    for (int up = reference; up >= 0;) {  // never under itself
        if (up == container) return 0;
        object* u = find(up, kind::container);
        up = u ? u->parent : -1;
    }
    // A refused move leaves the container where it was.
    if (!placeable(reference, mode)) return 0;
    // The container is unlinked only after placeable accepts the reference and mode, so a refused
    // mode leaves the tree as it was.
    unlink(container);
    return place(container, reference, mode);
}

int _api__container_delete_under(int container) {
    object* c = find(container, kind::container);
    if (!c) return 0;
    // The loop runs over a copy of the children, so it does not depend on any change kill makes to
    // the list. The list is then cleared by handle.
    std::vector<int> children = c->children;
    for (int child : children) kill(child);
    host().objects[container].children.clear();
    return 1;
}

int _api__container_get_function(int container, const char* plugin, int* function) {
    if (!function) return 0;
    *function = -1;
    object* c = find(container, kind::container);
    if (!c || !plugin) return 0;
    // The first function whose plug-in name matches is returned.
    for (int f : c->functions)
        if (object* fo = find(f, kind::function); fo && fo->inst->plugin == plugin) {
            *function = f;
            return 1;
        }
    return 0;
}

// Fills list with live function handles and ends it with -1, keeping the last slot for that end
// mark. Capacity 3 with five functions gives two handles and then -1; capacity 1 gives only -1.
int _api__container_get_function_plugins(int container, int* list, int capacity) {
    object* c = find(container, kind::container);
    if (!c || !list || capacity < 1) return 0;
    int n = 0;
    for (int f : c->functions) {
        if (n == capacity - 1) break;
        if (find(f, kind::function)) list[n++] = f;
    }
    list[n] = -1;
    return 1;
}

namespace {
// Returns the text after the last '*', or the whole path when there is none, so "a*b*Text" gives
// "Text".
std::string after_star(const char* path) {
    std::string p = text_or(path);
    std::size_t star = p.rfind('*');
    return star == std::string::npos ? p : p.substr(star + 1);
}
}  // namespace

int _api__container_create_function(int container, const char* path) {
    journal("container_create_function " + std::to_string(container) + " " + text_or(path));
    std::string plugin = after_star(path);
    // An unknown plug-in name first gets a built-in entry with no fields, so creation goes ahead
    // for any name.
    if (!find_entry(plugin)) define_builtin(plugin, {});
    return add_function(container, plugin) >= 0;
}

int _api__container_create_geometry(int container, const char* path) {
    journal("container_create_geometry " + std::to_string(container) + " " + text_or(path));
    std::string plugin = after_star(path);
    if (!find_entry(plugin)) define_builtin(plugin, {});
    return add_geometry(container, plugin) >= 0;
}

// Each call makes a new material and points the container at it. Any earlier material stays in the
// table but is no longer linked to the container.
int _api__container_create_material(int container, const char* path) {
    journal("container_create_material " + std::to_string(container) + " " + text_or(path));
    object* c = find(container, kind::container);
    if (!c) return 0;
    int m = make(kind::material);
    host().objects[m].name = after_star(path);
    host().objects[container].material = m;
    return 1;
}

int _api__container_get_material(int container, int* material) {
    object* c = find(container, kind::container);
    if (!material) return 0;
    *material = c && find(c->material, kind::material) ? c->material : -1;
    return *material >= 0;
}

int _api__container_set_material(int container, int material) {
    object* c = find(container, kind::container);
    if (!c || !find(material, kind::material)) return 0;
    c->material = material;
    return 1;
}

// Works like material creation: a fresh texture each time, named by the text after the last '*'.
int _api__container_create_texture(int container, const char* path) {
    journal("container_create_texture " + std::to_string(container) + " " + text_or(path));
    object* c = find(container, kind::container);
    if (!c) return 0;
    int t = make(kind::texture);
    host().objects[t].name = after_star(path);
    host().objects[container].texture = t;
    return 1;
}

int _api__container_get_texture(int container, int* texture) {
    object* c = find(container, kind::container);
    if (!texture) return 0;
    *texture = c && find(c->texture, kind::texture) ? c->texture : -1;
    return *texture >= 0;
}

int _api__container_set_texture(int container, int texture) {
    object* c = find(container, kind::container);
    if (!c || !find(texture, kind::texture)) return 0;
    c->texture = texture;
    return 1;
}

int _api__container_get_bounding_box(int container, float* min_x, float* min_y, float* min_z, float* max_x,
                                     float* max_y, float* max_z) {
    if (!find(container, kind::container)) return 0;
    const extent e = extent_of(container);
    float* out[6] = {min_x, min_y, min_z, max_x, max_y, max_z};
    for (int i = 0; i < 6; ++i)
        if (out[i]) *out[i] = e.any ? (i < 3 ? e.low[i] : e.high[i - 3]) : 0.0f;
    return 1;
}

// ---- transformations, materials, textures ----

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

// Defines a get and set pair per colour property, kept as three floats under the property's name.
// The getter needs r, g and b to be non-null.
#define NUV_MATERIAL_RGB(op)                                           \
    int _api__get_material_##op(int m, float* r, float* g, float* b) { \
        float v[3];                                                    \
        if (!get_property(m, kind::material, #op, v, 3)) return 0;     \
        *r = v[0], *g = v[1], *b = v[2];                               \
        return 1;                                                      \
    }                                                                  \
    int _api__set_material_##op(int m, float r, float g, float b) {    \
        return set_property(m, kind::material, #op, {r, g, b});        \
    }
// Each line expands to _api__get_material_<name> and _api__set_material_<name>.
NUV_MATERIAL_RGB(color)
NUV_MATERIAL_RGB(ambient)
NUV_MATERIAL_RGB(diffuse)
NUV_MATERIAL_RGB(specular)
NUV_MATERIAL_RGB(emission)
#undef NUV_MATERIAL_RGB

#define NUV_ONE_VALUE(family, op, type, k)                           \
    int _api__get_##family##_##op(int h, type* out) {                \
        float v;                                                     \
        if (!out || !get_property(h, k, #op, &v, 1)) return 0;       \
        *out = static_cast<type>(v);                                 \
        return 1;                                                    \
    }                                                                \
    int _api__set_##family##_##op(int h, type value) {               \
        return set_property(h, k, #op, {static_cast<float>(value)}); \
    }
NUV_ONE_VALUE(material, enlighted, int, kind::material)
NUV_ONE_VALUE(material, alpha, float, kind::material)
NUV_ONE_VALUE(material, shininess, float, kind::material)
NUV_ONE_VALUE(texture, map_type, int, kind::texture)
NUV_ONE_VALUE(texture, wrap_type, int, kind::texture)
#undef NUV_ONE_VALUE

// ---- scene, stage, directors ----

int _api__scene_redraw(int scene) {
    if (!find(scene, kind::scene)) return 0;
    ++host().rec.redraws;
    return 1;
}

// A handle that is not a scene gives -1 and 0; a live scene gives its stage.
int _api__scene_get_stage(int scene, int* stage) {
    object* s = find(scene, kind::scene);
    if (!stage) return 0;
    *stage = s ? s->stage : -1;
    return s != nullptr;
}

int _api__stage_get_director(int stage, const char* name, int* director) {
    object* st = find(stage, kind::stage);
    if (!director) return 0;
    *director = -1;
    if (!st || !name) return 0;
    for (int d : st->directors)
        if (object* o = find(d, kind::director); o && o->name == name) {
            *director = d;
            return 1;
        }
    return 0;
}

// Returns the new director's handle, or -1 if the stage is missing. Duplicate names are allowed,
// and a lookup by name then finds the first one added.
int _api__stage_add_director(int stage, const char* name) {
    object* st = find(stage, kind::stage);
    if (!st || !name) return -1;
    int d = make(kind::director);
    host().objects[d].name = name;
    host().objects[d].owner = stage;
    host().objects[stage].directors.push_back(d);
    return d;
}

// ---- animations and channels ----

int _api__function_get_animation(int function, int* animation) {
    object* f = find(function, kind::function);
    if (!animation) return 0;
    *animation = f && find(f->animation, kind::animation) ? f->animation : -1;
    return *animation >= 0;
}

// Creates an animation only when the function lacks a live one, so repeated calls keep the same
// animation.
int _api__function_create_animation(int function) {
    object* f = find(function, kind::function);
    if (!f || failing("_api__function_create_animation")) return 0;
    if (!find(f->animation, kind::animation)) {
        int a = make(kind::animation);
        host().objects[a].owner = function;
        host().objects[function].animation = a;
    }
    return 1;
}

int _api__animation_get_channel(int animation, const char* name, int* channel) {
    object* a = find(animation, kind::animation);
    if (!channel) return 0;
    *channel = -1;
    if (!a || !name) return 0;
    for (int c : a->channels)
        if (object* o = find(c, kind::channel); o && o->name == name) {
            *channel = c;
            return 1;
        }
    return 0;
}

// Duplicate channel names are allowed, and _api__animation_get_channel returns the first one
// added.
int _api__animation_add_channel(int animation, const char* name, int* channel) {
    if (!channel) return 0;
    *channel = -1;
    if (!find(animation, kind::animation) || !name || failing("_api__animation_add_channel")) return 0;
    int c = make(kind::channel);
    host().objects[c].name = name;
    host().objects[c].owner = animation;
    host().objects[animation].channels.push_back(c);
    *channel = c;
    return 1;
}

// ---- pools, clocks, sensors, images, keyframes ----

int _api__pool_get_pool(const char* name, int* number) {
    if (!number) return 0;
    // Pools map a name to a number; a negative stored number reads as missing.
    auto it = host().pools.find(text_or(name));
    *number = it == host().pools.end() ? -1 : it->second;
    return *number >= 0;
}

int _api__pool_pool_exist(const char* name) {
    return host().pools.count(text_or(name)) != 0;
}

int _api__pool_item_exist(int pool, const char* name) {
    // operator[] creates an empty item map for a pool number not seen before.
    return host().pool_items[pool].count(text_or(name)) != 0;
}

// Makes a new pool_item object each call. It becomes findable only once _api__pool_save stores it
// under a name.
int _api__pool_create_item(int pool, int* item) {
    if (!item) return 0;
    journal("pool_create_item " + std::to_string(pool));
    *item = make(kind::pool_item);
    return 1;
}

int _api__pool_save(int pool, const char* name, int item) {
    journal("pool_save " + std::to_string(pool) + " " + text_or(name) + " " + std::to_string(item));
    // Saving under an existing name replaces the item stored there.
    host().pool_items[pool][text_or(name)] = item;
    return 1;
}

int _api__pool_get_object(int pool, const char* name, int* item) {
    if (!item) return 0;
    auto& items = host().pool_items[pool];
    auto it = items.find(text_or(name));
    *item = it == items.end() ? -1 : it->second;
    return *item >= 0;
}

int _api__pool_delete(int pool, const char* name) {
    journal("pool_delete " + std::to_string(pool) + " " + text_or(name));
    // Returns 1 only when a name was actually removed.
    return host().pool_items[pool].erase(text_or(name)) != 0;
}

int _api__pool_done_object(int pool, int item) {
    journal("pool_done_object " + std::to_string(pool) + " " + std::to_string(item));
    return 1;
}

int _api__clock_set_time(int clock, double seconds) {
    object* c = find(clock, kind::clock);
    if (!c) return 0;
    c->seconds = seconds;
    return 1;
}

int _api__clock_get_time(int clock, double* seconds) {
    object* c = find(clock, kind::clock);
    if (!c || !seconds) return 0;
    *seconds = c->seconds;
    return 1;
}

int _api__get_free_sensor_id(int* id) {
    // Sensor ids come in sequence from next_sensor. A failing call leaves the counter untouched.
    if (!id || failing("_api__get_free_sensor_id")) return 0;
    *id = host().next_sensor++;
    journal("get_free_sensor_id " + std::to_string(*id));
    return 1;
}

namespace {
// Journals the call first, so even a call that failing rejects is recorded.
int sensor_call(const char* function, int sensor, std::string const& argument) {
    journal(std::string(function) + " " + std::to_string(sensor) + " " + argument);
    return failing(function) ? 0 : 1;
}
}  // namespace

int _api__set_sensor_type(int sensor, int type) {
    return sensor_call("_api__set_sensor_type", sensor, std::to_string(type));
}
int _api__set_sensor_sensor_name(int sensor, const char* name) {
    return sensor_call("_api__set_sensor_sensor_name", sensor, text_or(name));
}
int _api__set_sensor_channel_name(int sensor, const char* name) {
    return sensor_call("_api__set_sensor_channel_name", sensor, text_or(name));
}
int _api__set_sensor_active(int sensor, int active) {
    return sensor_call("_api__set_sensor_active", sensor, std::to_string(active));
}

int _api__create_image(int reserved, int a, int b, int c) {
    journal("create_image " + std::to_string(reserved) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
            std::to_string(c));
    // Returns a new image handle, or -1 when failing names this call.
    return failing("_api__create_image") ? -1 : make(kind::image);
}

int _api__create_image_from_file(int reserved, const char* name) {
    journal("create_image_from_file " + std::to_string(reserved) + " " + text_or(name));
    return failing("_api__create_image_from_file") ? -1 : make(kind::image);
}

int _api__save_image(int image, int argument) {
    journal("save_image " + std::to_string(image) + " " + std::to_string(argument));
    return find(image, kind::image) != nullptr;
}

int _api__image_set_subScene_scene(int image, int scene) {
    journal("image_set_subScene_scene " + std::to_string(image) + " " + std::to_string(scene));
    return find(image, kind::image) != nullptr;
}

int _api__get_keyframe_type(int keyframe, int* code) {
    object* k = find(keyframe, kind::keyframe);
    if (!k || !code) return 0;
    *code = k->code;
    return 1;
}

// ---- projectors, viewports, cameras, scenes ----

int _api__container_has_projector(int container) {
    object* c = find(container, kind::container);
    // Projector and projection-target flags are read from the container itself.
    return c && c->projector;
}

int _api__container_has_projection_target(int container) {
    object* c = find(container, kind::container);
    return c && c->projection_target;
}

int _api__get_projector_mask(int projector, int* mask) {
    // Projector handles are container handles. The journal entry is written even when the handle
    // is invalid.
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
    // Only number -1, meaning the caller's own scene, is supported; any other number gives -1.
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

namespace {
int s2v_get(int scene, const char* what, int index, float* x, float* y, float* z) {
    float v[3];
    // Property names are built as the prefix plus the index, so "s2v_pos" with index 2 reads
    // "s2v_pos2". All three outputs are required.
    if (!x || !y || !z || !get_property(scene, kind::scene, (what + std::to_string(index)).c_str(), v, 3)) return 0;
    *x = v[0], *y = v[1], *z = v[2];
    return 1;
}
}  // namespace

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

// ---- editor and host state ----

int _api__gui_send_error_msg(const char* text) {
    host().rec.errors.push_back(text_or(text));
    return 1;
}

int _api__gui_container_set_open(int container, int open) {
    // Recorded even for a dead container; the result only reports liveness.
    host().rec.editor.push_back("open " + std::to_string(container) + " " + std::to_string(open));
    return find(container, kind::container) != nullptr;
}

int _api__kolvane_get_is_on_air(unsigned char* on_air) {
    if (!on_air) return 0;
    *on_air = host().on_air ? 1 : 0;
    return 1;
}

// Each command is recorded before the failure check. A reply is given only for text starting with
// "1 ", or "0 " when answer_ff is set, and only when the exact text has a canned reply. *reply
// points into last_reply, so it stays valid until the next answered command.
int _api__kolvane_send_command(const char* command, const char** reply) {
    std::string text = text_or(command);
    host().rec.commands.push_back(text);
    if (failing("_api__kolvane_send_command")) return 0;
    bool asks = text.compare(0, 2, "1 ") == 0 || (host().answer_ff && text.compare(0, 2, "0 ") == 0);
    auto it = host().replies.find(text);
    if (reply && asks && it != host().replies.end()) {
        host().last_reply = it->second;
        *reply = host().last_reply.c_str();
    }
    return 1;
}

int _api__kolvane_get_retrace_counter(int* counter) {
    if (!counter) return 0;
    *counter = host().retrace;
    return 1;
}

// The outputs come from the preset unproject_xyz whatever the inputs are, and the result is the
// preset unproject_result.
int _api__kolvane_unproject(int mode, int container, float x, float y, float* ox, float* oy, float* oz) {
    journal("unproject " + std::to_string(mode) + " " + std::to_string(container) + " " + number(x) + " " + number(y));
    if (ox) *ox = host().unproject_xyz[0];
    if (oy) *oy = host().unproject_xyz[1];
    if (oz) *oz = host().unproject_xyz[2];
    return host().unproject_result;
}

}  // extern "C"
