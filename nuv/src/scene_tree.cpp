// The scene tree's edits (see scene_tree.hpp). Host thread only.
#include "scene_tree.hpp"

#include <algorithm>

namespace nuvhost {

std::vector<int>* siblings_of(int container) {
    object* c = find(container, kind::container);
    if (!c) return nullptr;
    object* parent = c->parent >= 0 ? find(c->parent, kind::container) : find(c->scene, kind::scene);
    return parent ? &parent->children : nullptr;
}

void unlink(int container) {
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
    if (find(reference, kind::scene)) return mode == 3;
    return find(reference, kind::container) && mode >= 1 && mode <= 3;
}

bool place(int container, int reference, int mode) {
    object* c = find(container, kind::container);
    if (!c) return false;
    if (object* s = find(reference, kind::scene)) {
        if (mode != 3) return false;
        c->parent = -1;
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
    if (mode == 1) ++at;
    ref = find(reference, kind::container);
    c->parent = ref->parent;
    int scene = ref->scene;
    list->insert(at, container);
    set_scene_below(container, scene);
    return true;
}

int new_container(std::string const& name) {
    int handle = make(kind::container);
    int pos = make(kind::position), rot = make(kind::rotation), scl = make(kind::scaling), cen = make(kind::center);
    object& c = host().objects[handle];
    c.name = name;
    c.position = pos;
    c.rotation = rot;
    c.scaling = scl;
    c.center = cen;
    for (int sub : {pos, rot, scl, cen}) host().objects[sub].owner = handle;
    host().objects[scl].xyz[0] = host().objects[scl].xyz[1] = host().objects[scl].xyz[2] = 1;
    return handle;
}

void kill(int container) {
    object* c = find(container, kind::container);
    if (!c) return;
    std::vector<int> children = c->children;
    for (int child : children) kill(child);
    c = find(container, kind::container);
    for (int sub : {c->geometry, c->position, c->rotation, c->scaling, c->center})
        if (object* o = any_object(sub)) o->alive = false;
    for (int f : c->functions)
        if (object* o = any_object(f)) o->alive = false;
    c->alive = false;
    c->children.clear();
}

int attach(int container, std::string const& plugin, kind k) {
    object* c = find(container, kind::container);
    plugin_entry* entry = find_entry(plugin);
    if (!c || !entry) return -1;
    int handle = make(k);
    object& o = host().objects[handle];
    o.owner = container;
    o.inst = new_instance(entry->info);
    c = find(container, kind::container);
    if (k == kind::geometry) {
        if (object* old = any_object(c->geometry)) old->alive = false;
        c->geometry = handle;
    } else {
        c->functions.push_back(handle);
    }
    return handle;
}

int deep_copy(int source) {
    object src = host().objects[source];
    int handle = new_container(src.name);
    object& c = host().objects[handle];
    c.named = src.named;
    c.active = src.active;
    c.has_box = src.has_box;
    std::copy(src.box, src.box + 6, c.box);
    c.material = src.material;
    c.texture = src.texture;
    int subs[4] = {c.position, c.rotation, c.scaling, c.center};
    int from[4] = {src.position, src.rotation, src.scaling, src.center};
    for (int i = 0; i < 4; ++i)
        std::copy(host().objects[from[i]].xyz, host().objects[from[i]].xyz + 3, host().objects[subs[i]].xyz);
    if (object* g = find(src.geometry, kind::geometry)) {
        auto in = copy_instance(*g->inst);
        int gh = make(kind::geometry);
        host().objects[gh].owner = handle;
        host().objects[gh].inst = in;
        host().objects[handle].geometry = gh;
    }
    for (int f : src.functions) {
        object* fo = find(f, kind::function);
        if (!fo) continue;
        auto in = copy_instance(*fo->inst);
        int fh = make(kind::function);
        host().objects[fh].owner = handle;
        host().objects[fh].inst = in;
        host().objects[handle].functions.push_back(fh);
    }
    for (int child : src.children) {
        if (!find(child, kind::container)) continue;
        int copy = deep_copy(child);
        host().objects[copy].parent = handle;
        host().objects[handle].children.push_back(copy);
    }
    return handle;
}

}  // namespace nuvhost
