// How plug-ins name objects (see object_paths.hpp). Host thread only.
#include "object_paths.hpp"

#include "host_state.hpp"

#include "nuv/host.h"

#include <cstdlib>

namespace nuvhost {

// The running instance is looked up as an object of any kind, and its owner field names its
// container; with nothing running, or a stale current handle, the answer is -1.
int caller_container() {
    object* o = any_object(host().current);
    return o ? o->owner : -1;
}

int caller_scene() {
    // A caller without a live container falls back to the lowest live scene handle, which is the
    // scene made first, since handles only grow.
    if (object* c = find(caller_container(), kind::container)) return c->scene;
    return host().objects.first_live(kind::scene);
}

int sub_object(int container, std::string const& property) {
    object* c = find(container, kind::container);
    if (!c) return -1;
    int handle = -1;
    // Each fixed property maps to a link field of the container; a field still at -1, or holding a
    // handle retired since, is caught by the check at the end.
    if (property.empty())
        handle = container;
    else if (property == "GEOM")
        handle = c->geometry;
    else if (property == "TRANSFORMATION*POSITION")
        handle = c->position;
    else if (property == "TRANSFORMATION*ROTATION")
        handle = c->rotation;
    else if (property == "TRANSFORMATION*SCALING")
        handle = c->scaling;
    else if (property == "TRANSFORMATION*CENTER")
        handle = c->center;
    else if (property == "MATERIAL")
        handle = c->material;
    else if (property == "TEXTURE")
        handle = c->texture;
    else {
        // The parts the container holds by kind.
        static const std::pair<const char*, const char*> parts[] = {{"ALPHA", "alpha"},
                                                                    {"KEY", "key"},
                                                                    {"EXPERT", "expert"},
                                                                    {"MASK_SOURCE", "mask"},
                                                                    {"MASK_TARGET", "mask_target"},
                                                                    {"CLIPPER", "clipper"},
                                                                    {"CLIPPER_TARGET", "clipper_target"},
                                                                    {"WINDOW_MASK", "window_mask"},
                                                                    {"DIRECTOR", "director"},
                                                                    {"GEOREF", "georef"}};
        // The names in the table differ, so at most one matches; a known name whose key the
        // container lacks gives -1, and so does an unknown property.
        for (auto const& [name, part] : parts)
            if (property == name) {
                auto it = c->parts.find(part);
                handle = it == c->parts.end() ? -1 : it->second;
            }
    }
    return any_object(handle) ? handle : -1;
}

// A container and everything below it are searched before its next sibling: for [A, B], where A
// holds a child named x and B is named x, the child wins. Unnamed containers never match, but
// their children are still searched.
int find_named(std::vector<int> const& list, std::string const& name) {
    for (int h : list) {
        object* c = find(h, kind::container);
        if (!c) continue;
        if (c->named && c->name == name) return h;
        int below = find_named(c->children, name);
        if (below >= 0) return below;
    }
    return -1;
}

int resolve_path(std::string const& path) {
    object* s = find(caller_scene(), kind::scene);
    if (!s) return -1;
    if (path == "ROOT") return s->children.empty() ? -1 : s->children.front();
    // The digits after '#' are read with atoi, so '#12' passes 12, and '#' alone or '#x' passes 0.
    if (!path.empty() && path[0] == '#') return _api__get_objectid_from_objectid(std::atoi(path.c_str() + 1));
    if (path.empty() || path[0] != '$') return -1;
    std::vector<int> const* level = &s->children;
    int found = -1;
    std::size_t at = 1;
    // Each '$'-separated name is matched against the named containers of the current level, and
    // the first match wins; the next name is then sought among that container's children. For
    // '$a$b', 'a' is read from index 1 and 'b' from index 3 to the end. A trailing '$' adds an
    // empty name.
    while (at <= path.size()) {
        std::size_t end = path.find('$', at);
        std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        found = -1;
        object* below = nullptr;
        for (int h : *level) {
            object* c = find(h, kind::container);
            if (c && c->named && c->name == name) {
                found = h;
                below = c;
                break;
            }
        }
        if (!below) return -1;
        level = &below->children;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return found;
}

}  // namespace nuvhost
