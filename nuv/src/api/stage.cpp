// The host interface: a scene's redraw and its stage with the directors on it. Host thread only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"

using namespace nuvhost;

extern "C" {

int _api__scene_redraw(int scene) {
    if (!find(scene, kind::scene)) return 0;
    ++host().rec.redraws;
    return 1;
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
    for (int d : st->directors)
        if (object* o = find(d, kind::director); o && o->name == name) {
            *director = d;
            return 1;
        }
    return 0;
}

int _api__stage_add_director(int stage, const char* name) {
    object* st = find(stage, kind::stage);
    if (!st || !name) return -1;
    int d = make(kind::director);
    object& director = host().objects.at(d);
    director.name = name;
    director.owner = stage;
    st->directors.push_back(d);
    return d;
}

}  // extern "C"
