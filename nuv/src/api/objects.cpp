// The host interface: objects, and how plug-ins find them (by their own container, by path, by
// container, by name) with a property naming a part. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_paths.hpp"
#include "value_store.hpp"

using namespace nuvhost;

namespace nuvhost::hand {

// This is true for a live object of any kind.
int _api__object_valid(int handle) {
    return any_object(handle) != nullptr;
}

// The change is counted on the object.
int _api__set_changed(int handle) {
    object* o = any_object(handle);
    if (!o) return 0;
    // The change is journaled, and then the object_changes counter is raised.
    journal("set_changed " + std::to_string(handle));
    bump(*o, "object_changes");
    return 1;
}

int _api__get_objectid_local(const char* property, int type) {
    // The lookup is noted before the forced failure, so it shows up even when the call returns −1.
    note_lookup("local", property, type);
    if (failing("_api__get_objectid_local")) return -1;
    return sub_object(caller_container(), text_or(property));
}

int _api__get_objectid(const char* path, const char* property, int type) {
    // The path is resolved to a container, and sub_object then picks the part the property names.
    // The type is only noted.
    note_lookup("path " + text_or(path), property, type);
    return sub_object(resolve_path(text_or(path)), text_or(property));
}

int _api__get_objectid_from_id(int container, const char* property, int type) {
    note_lookup("from_id " + std::to_string(container), property, type);
    return sub_object(container, text_or(property));
}

int _api__get_objectid_from_objectid(int id) {
    // This returns the id itself, but only when it names a container; otherwise it returns −1.
    return find(id, kind::container) ? id : -1;
}

int _api__get_objectid_global(const char* name, const char* property, int type) {
    note_lookup("global " + text_or(name), property, type);
    object* s = find(caller_scene(), kind::scene);
    if (!s || !name) return -1;
    // Only the top-level children of the caller's scene are searched by name.
    return sub_object(find_named(s->children, name), text_or(property));
}

int _api__get_sceneid_local(const char* property, int type) {
    note_lookup("scene", property, type);
    // Property and type are only noted; the result is always the caller's scene.
    return caller_scene();
}

int _api__get_director_id_by_name(const char* name) {
    object* s = find(caller_scene(), kind::scene);
    int director = -1;
    // The result stays −1 without a scene or a name, or when the stage lookup leaves director
    // untouched.
    if (s && name) _api__stage_get_director(s->stage, name, &director);
    return director;
}

}  // namespace nuvhost::hand
