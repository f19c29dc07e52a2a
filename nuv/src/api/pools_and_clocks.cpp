// The host interface: pools and their items, clocks, sensors, images and keyframes. Host thread
// only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"

using namespace nuvhost;

namespace {

int sensor_call(const char* function, int sensor, std::string const& argument) {
    journal(std::string(function) + " " + std::to_string(sensor) + " " + argument);
    return failing(function) ? 0 : 1;
}

}  // namespace

extern "C" {

int _api__pool_get_pool(const char* name, int* number) {
    if (!number) return 0;
    *number = host().pools.pool_number(text_or(name));
    return *number >= 0;
}

int _api__pool_pool_exist(const char* name) {
    return host().pools.has_pool(text_or(name));
}

int _api__pool_item_exist(int pool, const char* name) {
    return host().pools.has_item(pool, text_or(name));
}

int _api__pool_create_item(int pool, int* item) {
    if (!item) return 0;
    journal("pool_create_item " + std::to_string(pool));
    *item = make(kind::pool_item);
    return 1;
}

int _api__pool_save(int pool, const char* name, int item) {
    journal("pool_save " + std::to_string(pool) + " " + text_or(name) + " " + std::to_string(item));
    host().pools.save(pool, text_or(name), item);
    return 1;
}

int _api__pool_get_object(int pool, const char* name, int* item) {
    if (!item) return 0;
    *item = host().pools.item(pool, text_or(name));
    return *item >= 0;
}

int _api__pool_delete(int pool, const char* name) {
    journal("pool_delete " + std::to_string(pool) + " " + text_or(name));
    return host().pools.erase(pool, text_or(name));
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
    if (!id || failing("_api__get_free_sensor_id")) return 0;
    *id = host().new_sensor_id();
    journal("get_free_sensor_id " + std::to_string(*id));
    return 1;
}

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

}  // extern "C"
