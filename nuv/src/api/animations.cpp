// The host interface by hand: an animation's channels and their keyframes (the keyframes'
// times and values are the value store's), moving and scaling keyframe times, clearing.
// Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "value_store.hpp"

#include <algorithm>

using namespace nuvhost;

namespace {

// The live keyframes of every channel of the animation.
std::vector<int> keyframes_of(object& a) {
    // Channels that no longer resolve are skipped, as are keyframes that are not live. The result
    // is in channel order, then in each channel's keyframe order.
    std::vector<int> all;
    for (int c : a.channels)
        if (object* ch = find(c, kind::channel))
            for (int k : ch->keyframes)
                if (live(k, kind::keyframe)) all.push_back(k);
    return all;
}

// Changes the time of every keyframe of the animation.
template <class F>
int retime(int animation, F&& change) {
    // Each keyframe's time is read with default 0, passed through change and written back. Moving
    // by 1.5 takes time 2 to 3.5, and scaling by 2 takes it to 4. The channels' keyframe lists
    // keep their order.
    object* a = find(animation, kind::animation);
    if (!a) return 0;
    for (int k : keyframes_of(*a)) {
        object& key = host().objects.at(k);
        write_values(key, "keyframe_time", {number_value(change(value_of(key, "keyframe_time", 0)))});
    }
    return 1;
}

void clear_channel(object& ch) {
    // Every listed keyframe is retired before the list is emptied.
    for (int k : ch.keyframes) host().objects.retire(k);
    ch.keyframes.clear();
}

// The least or the greatest float value of the channel's keyframes; 0 when it has none.
int extreme(int channel, float* value, bool greatest) {
    // Fails only for an unknown channel or a null output. A channel with no keyframes still
    // succeeds and reports 0. The first keyframe seeds best, so values 3, -1 and 2 give a minimum
    // of -1 and a maximum of 3.
    object* ch = find(channel, kind::channel);
    if (!ch || !value) return 0;
    bool any = false;
    double best = 0;
    for (int k : ch->keyframes)
        if (object* key = find(k, kind::keyframe)) {
            double v = value_of(*key, "keyframe_float_value", 0);
            if (!any || (greatest ? v > best : v < best)) best = v;
            any = true;
        }
    *value = static_cast<float>(best);
    return 1;
}

}  // namespace

namespace nuvhost::hand {

int _api__animation_get_channel(int animation, const char* name, int* channel) {
    object* a = find(animation, kind::animation);
    // Once the output pointer is known, it is set to -1 before any other check, so every later
    // failure leaves -1. The first channel with the name wins.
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
    // The call also fails when failing reports this function's name, before anything is made. The
    // new channel is owned by the animation and added at the end of its list.
    if (!a || !name || failing("_api__animation_add_channel")) return 0;
    int c = make(kind::channel);
    object& made = host().objects.at(c);
    made.name = name;
    made.owner = animation;
    a->channels.push_back(c);
    *channel = c;
    return 1;
}

int _api__animation_move_keyframes(int animation, float delta) {
    return retime(animation, [delta](double t) { return t + delta; });
}

int _api__animation_scale_keyframes(int animation, float factor) {
    return retime(animation, [factor](double t) { return t * factor; });
}

int _api__animation_clear(int animation) {
    object* a = find(animation, kind::animation);
    if (!a) return 0;
    // Each channel's keyframes are retired and then the channel itself; the list is emptied last.
    for (int c : a->channels)
        if (object* ch = find(c, kind::channel)) {
            clear_channel(*ch);
            host().objects.retire(c);
        }
    a->channels.clear();
    return 1;
}

int _api__channel_get_keyframe_count(int channel, int* count) {
    object* ch = find(channel, kind::channel);
    if (!ch || !count) return 0;
    *count = static_cast<int>(
        std::count_if(ch->keyframes.begin(), ch->keyframes.end(), [](int k) { return live(k, kind::keyframe); }));
    return 1;
}

int _api__channel_get_keyframe(int channel, int index, int* keyframe) {
    if (keyframe) *keyframe = -1;
    object* ch = find(channel, kind::channel);
    // The index is checked against the channel's list itself.
    if (!ch || !keyframe || index < 0 || static_cast<std::size_t>(index) >= ch->keyframes.size()) return 0;
    *keyframe = ch->keyframes[static_cast<std::size_t>(index)];
    return 1;
}

// A keyframe of the host's type code at the time, kept in the channel's order of times.
int _api__channel_add_keyframe(int channel, float time, int type, int* keyframe) {
    // The keyframe goes before the first one whose time is greater, so the times stay ascending
    // and equal times keep the order they were added in. With times 1 and 3, adding 2 gives 1, 2,
    // 3, and adding another 3 puts it after the existing 3. The type code is stored unchecked.
    if (keyframe) *keyframe = -1;
    object* ch = find(channel, kind::channel);
    if (!ch || !keyframe) return 0;
    int k = make(kind::keyframe);
    object& key = host().objects.at(k);
    key.owner = channel;
    key.code = type;
    write_values(key, "keyframe_time", {number_value(time)});
    auto at = std::find_if(ch->keyframes.begin(), ch->keyframes.end(), [time](int other) {
        object* o = find(other, kind::keyframe);
        return o && value_of(*o, "keyframe_time", 0) > time;
    });
    ch->keyframes.insert(at, k);
    *keyframe = k;
    return 1;
}

int _api__channel_delete_keyframe(int channel, int keyframe) {
    object* ch = find(channel, kind::channel);
    // The keyframe is only taken out of the channel's list; it is not retired. The result is
    // take_out_of's.
    if (!ch || !live(keyframe, kind::keyframe)) return 0;
    return take_out_of(ch->keyframes, keyframe);
}

int _api__channel_get_minimum(int channel, float* value) {
    return extreme(channel, value, false);
}

int _api__channel_get_maximum(int channel, float* value) {
    return extreme(channel, value, true);
}

int _api__channel_clear(int channel) {
    object* ch = find(channel, kind::channel);
    if (!ch) return 0;
    clear_channel(*ch);
    return 1;
}

int _api__keyframe_get_channel(int keyframe, int* channel) {
    object* k = find(keyframe, kind::keyframe);
    if (!channel) return 0;
    *channel = k && live(k->owner, kind::channel) ? k->owner : -1;
    return *channel >= 0;
}

// Every value goes back to its default; the time stays.
int _api__keyframe_clear(int keyframe) {
    object* k = find(keyframe, kind::keyframe);
    if (!k) return 0;
    // The time's values are copied out before the map is cleared, then put back. A keyframe
    // without a stored time comes out with no values at all.
    auto time = k->values.find("keyframe_time");
    std::vector<stored_value> kept = time == k->values.end() ? std::vector<stored_value>() : time->second;
    k->values.clear();
    if (!kept.empty()) k->values["keyframe_time"] = kept;
    return 1;
}

int _api__get_keyframe_type(int keyframe, int* code) {
    object* k = find(keyframe, kind::keyframe);
    if (!k || !code) return 0;
    *code = k->code;
    return 1;
}

}  // namespace nuvhost::hand
