// The host interface: a function's animation and the animation's channels. Host thread only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"

using namespace nuvhost;

extern "C" {

int _api__function_get_animation(int function, int* animation) {
    object* f = find(function, kind::function);
    if (!animation) return 0;
    *animation = f && find(f->animation, kind::animation) ? f->animation : -1;
    return *animation >= 0;
}

int _api__function_create_animation(int function) {
    object* f = find(function, kind::function);
    if (!f || failing("_api__function_create_animation")) return 0;
    if (!find(f->animation, kind::animation)) {
        int a = make(kind::animation);
        host().objects.at(a).owner = function;
        f->animation = a;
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

int _api__animation_add_channel(int animation, const char* name, int* channel) {
    if (!channel) return 0;
    *channel = -1;
    object* a = find(animation, kind::animation);
    if (!a || !name || failing("_api__animation_add_channel")) return 0;
    int c = make(kind::channel);
    object& made = host().objects.at(c);
    made.name = name;
    made.owner = animation;
    a->channels.push_back(c);
    *channel = c;
    return 1;
}

}  // extern "C"
