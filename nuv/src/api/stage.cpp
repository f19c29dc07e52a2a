// The host interface by hand: a scene's name, redraw, functions, containers, cameras and stage,
// the directors on a stage and their names. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "value_store.hpp"

#include <algorithm>

using namespace nuvhost;

namespace {

// A name the host keeps on the object, handed out until it changes.
int get_name_of(int handle, kind k, const char** name) {
    object* o = find(handle, k);
    if (!o || !name) return 0;
    *name = o->name.c_str();
    return 1;
}

int set_name_of(int handle, kind k, const char* name) {
    object* o = find(handle, k);
    if (!o || !name) return 0;
    // Null names fail; any other text, an empty one included, is stored as given.
    o->name = name;
    return 1;
}

}  // namespace

namespace nuvhost::hand {

int _api__scene_get_name(int scene, const char** name) {
    return get_name_of(scene, kind::scene, name);
}
int _api__scene_set_name(int scene, const char* name) {
    return set_name_of(scene, kind::scene, name);
}

int _api__scene_redraw(int scene) {
    if (!find(scene, kind::scene)) return 0;
    // A redraw is only counted in the host's record; nothing is drawn here.
    ++host().rec.redraws;
    return 1;
}

int _api__scene_get_function_count(int scene, int* count) {
    object* s = find(scene, kind::scene);
    if (!s || !count) return 0;
    *count = static_cast<int>(std::count_if(s->scene_functions.begin(), s->scene_functions.end(),
                                            [](int f) { return live(f, kind::function); }));
    return 1;
}

int _api__scene_create_function(int scene, const char* plugin) {
    if (!find(scene, kind::scene) || !plugin) return 0;
    // An unknown plug-in name is first defined as a builtin with no fields, so it does not stop
    // the call here.
    if (!find_entry(plugin)) define_builtin(plugin, {});
    // Success is any handle of 0 or more from add_scene_function.
    return add_scene_function(scene, plugin) >= 0;
}

int _api__scene_delete_function(int scene, int function) {
    object* s = find(scene, kind::scene);
    if (!s || !live(function, kind::function)) return 0;
    // take_out_of decides whether the function was in this scene's list; only that list is changed
    // here.
    return take_out_of(s->scene_functions, function);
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

int _api__scene_get_container_count(int scene, int* count) {
    object* s = find(scene, kind::scene);
    if (!s || !count) return 0;
    *count = static_cast<int>(s->children.size());
    return 1;
}

// A scene has one camera, its render camera: number 0 (or -1).
int _api__scene_get_camera(int scene, int number, int* camera) {
    object* s = find(scene, kind::scene);
    if (!camera) return 0;
    *camera = s && (number == 0 || number == -1) && live(s->camera, kind::camera) ? s->camera : -1;
    return *camera >= 0;
}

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
    // Directors are searched in the order added and the first live one with that name wins;
    // handles that no longer name a director are skipped by find.
    for (int d : st->directors)
        if (object* o = find(d, kind::director); o && o->name == name) {
            *director = d;
            return 1;
        }
    return 0;
}

// The new director's handle, -1 when the stage refuses.
int _api__stage_add_director(int stage, const char* name) {
    object* st = find(stage, kind::stage);
    if (!st || !name) return -1;
    int d = make(kind::director);
    object& director = host().objects.at(d);
    director.name = name;
    // owner ties the director back to the stage whose list holds it.
    director.owner = stage;
    st->directors.push_back(d);
    return d;
}

int _api__stage_delete_director(int stage, int director) {
    object* st = find(stage, kind::stage);
    if (!st || !live(director, kind::director)) return 0;
    // Only the stage's list is changed here; take_out_of's result says whether the director was in
    // it.
    return take_out_of(st->directors, director);
}

int _api__stage_get_director_count(int stage, int* count) {
    object* st = find(stage, kind::stage);
    if (!st || !count) return 0;
    *count = static_cast<int>(
        std::count_if(st->directors.begin(), st->directors.end(), [](int d) { return live(d, kind::director); }));
    return 1;
}

int _api__director_get_name(int director, const char** name) {
    return get_name_of(director, kind::director, name);
}
int _api__director_set_name(int director, const char* name) {
    return set_name_of(director, kind::director, name);
}
int _api__channel_get_name(int channel, const char** name) {
    return get_name_of(channel, kind::channel, name);
}
int _api__channel_set_name(int channel, const char* name) {
    return set_name_of(channel, kind::channel, name);
}

}  // namespace nuvhost::hand
