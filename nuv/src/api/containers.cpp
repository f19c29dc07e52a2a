// The host interface: containers (walking the tree, names, the active flag, adding, copying,
// moving and deleting, their functions, geometry, material and texture, the bounding box).
// Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_paths.hpp"
#include "scene_tree.hpp"
#include "value_store.hpp"

#include <algorithm>
#include <functional>

using namespace nuvhost;

namespace {

int navigate(int* handle, std::function<int(object&, int)> const& step) {
    // step finds the target from the current container. A target that is not a live container
    // becomes -1. The handle is overwritten even on failure, and the result is 1 only when it
    // lands on a container.
    if (!handle) return 0;
    object* c = find(*handle, kind::container);
    int to = c ? step(*c, *handle) : -1;
    *handle = find(to, kind::container) ? to : -1;
    return *handle >= 0;
}

int sibling(int container, int delta) {
    // Steps delta places through the list that siblings_of gives. With siblings [4, 7, 9],
    // container 7 with delta 1 gives 9, while 9 with delta 1 gives -1.
    std::vector<int>* list = siblings_of(container);
    if (!list) return -1;
    auto at = std::find(list->begin(), list->end(), container);
    if (at == list->end()) return -1;
    long index = (at - list->begin()) + delta;
    return index < 0 || index >= static_cast<long>(list->size()) ? -1 : (*list)[static_cast<std::size_t>(index)];
}

// Keeps the text after the last '*', or the whole path when there is none. For example, "a*b*c"
// gives "c".
std::string after_star(const char* path) {
    std::string p = text_or(path);
    std::size_t star = p.rfind('*');
    return star == std::string::npos ? p : p.substr(star + 1);
}

// Gives a container a part it holds as a flag (a projector, a projection target) or takes it
// away; taking away a part the container does not have fails.
int set_part_flag(int container, bool object::*part, bool on) {
    // part picks which flag member is changed. Setting a flag that is already set still succeeds;
    // clearing one that is not set fails.
    object* c = find(container, kind::container);
    if (!c || (!on && !(c->*part))) return 0;
    c->*part = on;
    return 1;
}

}  // namespace

namespace nuvhost::hand {

int _api__container_level_down(int* handle) {
    return navigate(handle, [](object& c, int) { return c.children.empty() ? -1 : c.children.front(); });
}

// Does the same as _api__container_level_down.
int _api__container_level_down_2(int* handle) {
    return _api__container_level_down(handle);
}

int _api__container_level_up(int* handle) {
    return navigate(handle, [](object& c, int) { return c.parent; });
}

// Does the same as _api__container_level_up.
int _api__container_level_up_2(int* handle) {
    return _api__container_level_up(handle);
}

int _api__container_next(int* handle) {
    return navigate(handle, [](object&, int h) { return sibling(h, 1); });
}

int _api__container_prev(int* handle) {
    return navigate(handle, [](object&, int h) { return sibling(h, -1); });
}

int _api__container_get_name(int container, const char** name) {
    object* c = find(container, kind::container);
    if (!name) return 0;
    *name = nullptr;
    // An unnamed container gives null and fails. The returned pointer points into the container's
    // own name, so it changes when the name does.
    if (!c || !c->named) return 0;
    *name = c->name.c_str();
    return 1;
}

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

int _api__container_add(int reference, int* added, int mode) {
    if (added) *added = -1;
    // The reference may be a container or a scene. The new container starts unnamed. When place
    // refuses the mode, the new handle is retired and -1 stays in the output.
    if (!added || failing("_api__container_add")) return 0;
    if (!find(reference, kind::container) && !find(reference, kind::scene)) return 0;
    int handle = new_container("");
    host().objects.at(handle).named = false;
    if (!place(handle, reference, mode)) {
        host().objects.retire(handle);
        return 0;
    }
    *added = handle;
    return 1;
}

int _api__container_copy(int source, int reference, int mode) {
    if (failing("_api__container_copy") || !find(source, kind::container)) return 0;
    if (!find(reference, kind::container) && !find(reference, kind::scene)) return 0;
    // The copy's handle is not returned. When place refuses it, the whole copy is killed.
    int copy = deep_copy(source);
    if (!place(copy, reference, mode)) {
        kill(copy);
        return 0;
    }
    return 1;
}

int _api__container_move(int container, int reference, int mode) {
    if (!find(container, kind::container)) return 0;
    // Walks up from the reference through its parents. Meeting the container means the reference
    // is the container or lies under it, and moving there would make a cycle.
    for (int up = reference; up >= 0;) {  // never under itself
        if (up == container) return 0;
        object* u = find(up, kind::container);
        up = u ? u->parent : -1;
    }
    // A refused move leaves the container where it was.
    if (!placeable(reference, mode)) return 0;
    // Placement is checked before unlinking, so only an accepted move detaches the container. The
    // result is then what place returns.
    unlink(container);
    return place(container, reference, mode);
}

int _api__container_delete_under(int container) {
    object* c = find(container, kind::container);
    if (!c) return 0;
    // The children are killed from a copy of the list, and the container's list is emptied
    // afterwards.
    std::vector<int> children = c->children;
    for (int child : children) kill(child);
    c->children.clear();
    return 1;
}

int _api__container_get_function(int container, const char* plugin, int* function) {
    if (!function) return 0;
    *function = -1;
    object* c = find(container, kind::container);
    if (!c || !plugin) return 0;
    // The first function whose instance has this plugin name is returned.
    for (int f : c->functions)
        if (object* fo = find(f, kind::function); fo && fo->inst->plugin == plugin) {
            *function = f;
            return 1;
        }
    return 0;
}

int _api__container_get_function_plugins(int container, int* list, int capacity) {
    object* c = find(container, kind::container);
    // At most capacity - 1 function handles are written, followed by -1. With capacity 3 and five
    // functions, the list is two handles and -1; with capacity 1, it is only -1.
    if (!c || !list || capacity < 1) return 0;
    int n = 0;
    for (int f : c->functions) {
        if (n == capacity - 1) break;
        if (find(f, kind::function)) list[n++] = f;
    }
    list[n] = -1;
    return 1;
}

int _api__container_create_function(int container, const char* path) {
    if (!find(container, kind::container) || !path) return 0;
    // The call is journaled before the plugin is looked up. An unknown plugin name is defined as a
    // built-in with no entries, so the function can be added. add_function's handle decides
    // success.
    journal("container_create_function " + std::to_string(container) + " " + text_or(path));
    std::string plugin = after_star(path);
    if (!find_entry(plugin)) define_builtin(plugin, {});
    return add_function(container, plugin) >= 0;
}

int _api__container_create_geometry(int container, const char* path) {
    if (!find(container, kind::container) || !path) return 0;
    journal("container_create_geometry " + std::to_string(container) + " " + text_or(path));
    std::string plugin = after_star(path);
    if (!find_entry(plugin)) define_builtin(plugin, {});
    return add_geometry(container, plugin) >= 0;
}

int _api__container_create_material(int container, const char* path) {
    if (!find(container, kind::container) || !path) return 0;
    journal("container_create_material " + std::to_string(container) + " " + text_or(path));
    object* c = find(container, kind::container);
    if (!c) return 0;
    // Each call makes a new material named after the path's last part. The container's earlier
    // material reference is replaced, and that material is not retired.
    int m = make(kind::material);
    host().objects.at(m).name = after_star(path);
    c->material = m;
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

int _api__container_create_texture(int container, const char* path) {
    if (!find(container, kind::container) || !path) return 0;
    journal("container_create_texture " + std::to_string(container) + " " + text_or(path));
    object* c = find(container, kind::container);
    if (!c) return 0;
    // As with materials, each call makes a new texture and replaces the earlier reference.
    int t = make(kind::texture);
    host().objects.at(t).name = after_star(path);
    c->texture = t;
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

int _api__container_remove(int container) {
    // The container is unlinked from the tree before it is killed.
    if (!find(container, kind::container)) return 0;
    unlink(container);
    kill(container);
    return 1;
}

// Neighbour codes: 1 a next sibling, 2 a previous sibling, 3 a child.
int _api__container_has_neighbour(int container, int code) {
    object* c = find(container, kind::container);
    if (!c) return 0;
    // Navigates a copy of the handle, so the container is left unchanged. Only the existence of
    // the neighbour is returned.
    int h = container;
    switch (code) {
    case 1: return _api__container_next(&h);
    case 2: return _api__container_prev(&h);
    case 3: return _api__container_level_down(&h);
    default: return 0;
    }
}

int _api__container_get_child_count(int container, int* count) {
    object* c = find(container, kind::container);
    if (!c || !count) return 0;
    *count = static_cast<int>(c->children.size());
    return 1;
}

int _api__container_find_child(int container, const char* name, int* child) {
    if (child) *child = -1;
    object* c = find(container, kind::container);
    if (!c || !name || !child) return 0;
    *child = find_named(c->children, name);
    return *child >= 0;
}

// "$A$B": the names from the outermost container down to this one.
int _api__container_get_path(int container, const char** path) {
    object* c = find(container, kind::container);
    if (!c || !path) return 0;
    // Walks up the containers, putting "$name" in front each time. For root A with child B, B
    // gives "$A$B". The text is stored in the container's "container_path" value, so the returned
    // pointer stays valid until that value is written again.
    std::string text;
    for (int h = container; object* up = find(h, kind::container); h = up->parent) text = "$" + up->name + text;
    c->values["container_path"] = {text_value(text.c_str())};
    *path = c->values["container_path"][0].text.c_str();
    return 1;
}

int _api__container_get_level(int container, int* level) {
    if (!find(container, kind::container) || !level) return 0;
    *level = 0;
    for (object* up = find(container, kind::container); up && up->parent >= 0; up = find(up->parent, kind::container))
        ++*level;
    return 1;
}

int _api__container_get_scene(int container, int* scene) {
    object* c = find(container, kind::container);
    if (!c || !scene) return 0;
    *scene = find(c->scene, kind::scene) ? c->scene : -1;
    return *scene >= 0;
}

// Visible in the tree: active, and every container above it active.
int _api__container_get_visible_in_tree(int container, int* visible) {
    // Starts at 1 and drops to 0 if the container or any container above it is inactive.
    if (!find(container, kind::container) || !visible) return 0;
    *visible = 1;
    for (object* up = find(container, kind::container); up; up = find(up->parent, kind::container))
        if (!up->active) *visible = 0;
    return 1;
}

int _api__container_get_function_count(int container, int* count) {
    object* c = find(container, kind::container);
    if (!c || !count) return 0;
    *count = 0;
    for (int f : c->functions)
        if (find(f, kind::function)) ++*count;
    return 1;
}

int _api__container_get_function_at(int container, int index, int* function) {
    if (function) *function = -1;
    object* c = find(container, kind::container);
    if (!c || !function) return 0;
    int n = 0;
    // The index counts live functions only, so dead entries don't shift it. A negative or too
    // large index leaves -1 and fails.
    for (int f : c->functions)
        if (find(f, kind::function) && n++ == index) *function = f;
    return *function >= 0;
}

int _api__container_delete_function(int container, int function) {
    object* c = find(container, kind::container);
    if (!c || !find(function, kind::function)) return 0;
    // The function is only taken out of the container's list, not retired.
    return take_out_of(c->functions, function);
}

int _api__container_delete_material(int container) {
    object* c = find(container, kind::container);
    // Only the reference is cleared; the material object is not retired.
    if (!c || !find(c->material, kind::material)) return 0;
    c->material = -1;
    return 1;
}

int _api__container_delete_texture(int container) {
    object* c = find(container, kind::container);
    if (!c || !find(c->texture, kind::texture)) return 0;
    c->texture = -1;
    return 1;
}

int _api__container_get_geometry(int container, int* geometry) {
    object* c = find(container, kind::container);
    if (!geometry) return 0;
    *geometry = c && find(c->geometry, kind::geometry) ? c->geometry : -1;
    return *geometry >= 0;
}

int _api__container_set_geometry(int container, int geometry) {
    object* c = find(container, kind::container);
    if (!c || !find(geometry, kind::geometry)) return 0;
    c->geometry = geometry;
    return 1;
}

int _api__container_delete_geometry(int container) {
    object* c = find(container, kind::container);
    if (!c || !find(c->geometry, kind::geometry)) return 0;
    // Unlike materials and textures, the geometry object is retired as well as unreferenced.
    host().objects.retire(c->geometry);
    c->geometry = -1;
    return 1;
}

int _api__container_create_projector(int container) {
    return set_part_flag(container, &object::projector, true);
}

int _api__container_delete_projector(int container) {
    return set_part_flag(container, &object::projector, false);
}

int _api__container_create_projection_target(int container) {
    return set_part_flag(container, &object::projection_target, true);
}

int _api__container_delete_projection_target(int container) {
    return set_part_flag(container, &object::projection_target, false);
}

int _api__container_has_projector(int container) {
    // An unknown container answers 0, the same as a container without a projector.
    object* c = find(container, kind::container);
    return c && c->projector;
}

int _api__container_has_projection_target(int container) {
    object* c = find(container, kind::container);
    return c && c->projection_target;
}

}  // namespace nuvhost::hand
