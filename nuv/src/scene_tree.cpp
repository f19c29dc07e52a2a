// The scene tree's edits (see scene_tree.hpp). Host thread only.
#include "scene_tree.hpp"

#include "value_store.hpp"

#include <algorithm>

namespace nuvhost {

// Top-level containers (parent below zero) are listed in their scene's children, nested ones in
// their parent container's children; nullptr when the container, its parent or its scene is not
// live.
std::vector<int>* siblings_of(int container) {
    object* c = find(container, kind::container);
    if (!c) return nullptr;
    object* parent = c->parent >= 0 ? find(c->parent, kind::container) : find(c->scene, kind::scene);
    return parent ? &parent->children : nullptr;
}

void unlink(int container) {
    // Removes every occurrence of the handle from that list; the container's own parent and scene
    // fields stay as they are, and a container in no list is left alone.
    if (auto* list = siblings_of(container))
        list->erase(std::remove(list->begin(), list->end(), container), list->end());
}

void set_scene_below(int container, int scene) {
    object* c = find(container, kind::container);
    if (!c) return;
    c->scene = scene;
    for (int child : c->children) set_scene_below(child, scene);
}

bool placeable(int reference, int mode) {
    // Makes the same checks place() makes before it changes anything: a scene accepts only mode 3,
    // a container modes 1 to 3.
    if (find(reference, kind::scene)) return mode == 3;
    return find(reference, kind::container) && mode >= 1 && mode <= 3;
}

bool place(int container, int reference, int mode) {
    object* c = find(container, kind::container);
    if (!c) return false;
    if (object* s = find(reference, kind::scene)) {
        if (mode != 3) return false;
        c->parent = -1;
        // Inserting at the front makes it the scene's first top-level container; parent -1 is what
        // siblings_of later uses to find it in this list.
        s->children.insert(s->children.begin(), container);
        set_scene_below(container, reference);
        return true;
    }
    object* ref = find(reference, kind::container);
    if (!ref) return false;
    if (mode == 3) {
        c->parent = reference;
        ref->children.insert(ref->children.begin(), container);
        set_scene_below(container, ref->scene);
        return true;
    }
    if (mode != 1 && mode != 2) return false;
    std::vector<int>* list = siblings_of(reference);
    if (!list) return false;
    auto at = std::find(list->begin(), list->end(), reference);
    // Example: siblings {5,7,9} and reference 7; mode 2 inserts before it, giving {5,c,7,9}, and
    // mode 1 steps past it first, giving {5,7,c,9}.
    if (mode == 1) ++at;
    ref = find(reference, kind::container);
    // The container takes the reference's parent and scene, so siblings_of on it later finds this
    // same list.
    c->parent = ref->parent;
    int scene = ref->scene;
    list->insert(at, container);
    set_scene_below(container, scene);
    return true;
}

int new_container(std::string const& name) {
    object_table& objects = host().objects;
    int handle = objects.make(kind::container);
    int pos = objects.make(kind::position), rot = objects.make(kind::rotation);
    int scl = objects.make(kind::scaling), cen = objects.make(kind::center);
    object& c = objects.at(handle);
    c.name = name;
    c.position = pos;
    c.rotation = rot;
    c.scaling = scl;
    c.center = cen;
    // The transformation objects record the container as owner; kill retires them with it.
    for (int sub : {pos, rot, scl, cen}) objects.at(sub).owner = handle;
    float* scale = objects.at(scl).xyz;
    scale[0] = scale[1] = scale[2] = 1;
    return handle;
}

void kill(int container) {
    object* c = find(container, kind::container);
    if (!c) return;
    // Children are killed first, from a copy of the list, and the container is looked up again
    // afterwards rather than keeping the pointer across the recursive calls. Nothing here removes
    // it from its siblings' list.
    std::vector<int> children = c->children;
    for (int child : children) kill(child);
    c = find(container, kind::container);
    for (int sub : {c->geometry, c->position, c->rotation, c->scaling, c->center}) host().objects.retire(sub);
    for (int f : c->functions) host().objects.retire(f);
    for (auto const& [key, part] : c->parts)
        if (object* p = any_object(part); p && p->owner == container) host().objects.retire(part);
    retire_animation(c->animation);
    c->children.clear();
    host().objects.retire(container);
}

int attach(int container, std::string const& plugin, kind k) {
    object* c = find(container, kind::container);
    plugin_entry* entry = find_entry(plugin);
    if (!c || !entry) return -1;
    int handle = make(k);
    object& o = host().objects.at(handle);
    o.owner = container;
    o.inst = new_instance(entry->info);
    if (k == kind::geometry) {
        // The previous geometry handle is retired and replaced, while functions accumulate in
        // order.
        host().objects.retire(c->geometry);
        c->geometry = handle;
    } else {
        c->functions.push_back(handle);
    }
    return handle;
}

int deep_copy(int source) {
    object_table& objects = host().objects;
    // A snapshot of the source, so the fields and lists read below stay as they were while objects
    // are made for the copy.
    object const src = objects.at(source);
    int handle = new_container(src.name);
    object& c = objects.at(handle);
    c.named = src.named;
    c.active = src.active;
    c.has_box = src.has_box;
    std::copy(src.box, src.box + 6, c.box);
    c.values = src.values;
    c.projector = src.projector;
    c.projection_target = src.projection_target;
    c.material = src.material;
    c.texture = src.texture;
    int subs[4] = {c.position, c.rotation, c.scaling, c.center};
    int from[4] = {src.position, src.rotation, src.scaling, src.center};
    for (int i = 0; i < 4; ++i) {
        float const* xyz = objects.at(from[i]).xyz;
        // The copy's transformations are its own fresh objects; only their three coordinates are
        // copied across.
        std::copy(xyz, xyz + 3, objects.at(subs[i]).xyz);
    }
    if (object* g = find(src.geometry, kind::geometry)) {
        // Geometry and functions get new objects owned by the copy, each holding a copy of the
        // source's plug-in instance; handles that are no longer live are skipped.
        auto in = copy_instance(*g->inst);
        int gh = make(kind::geometry);
        objects.at(gh).owner = handle;
        objects.at(gh).inst = in;
        c.geometry = gh;
    }
    for (int f : src.functions) {
        object* fo = find(f, kind::function);
        if (!fo) continue;
        auto in = copy_instance(*fo->inst);
        int fh = make(kind::function);
        objects.at(fh).owner = handle;
        objects.at(fh).inst = in;
        c.functions.push_back(fh);
    }
    for (int child : src.children) {
        if (!find(child, kind::container)) continue;
        // Children are copied recursively with the copy as parent; their scene is given only once
        // the copy is placed, through set_scene_below.
        int copy = deep_copy(child);
        objects.at(copy).parent = handle;
        c.children.push_back(copy);
    }
    return handle;
}

}  // namespace nuvhost
