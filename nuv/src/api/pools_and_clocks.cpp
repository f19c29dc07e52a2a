// The host interface by hand: pools and their items, clocks' time, sensors by id, images and
// fonts by number, creating, saving, copying and closing images, an image's sub-scene, a font's
// characters. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "value_store.hpp"

#include <cstdio>
#include <string>

using namespace nuvhost;

namespace {

// The n-th live object of the kind, in the order they were made; -1 past the end.
int nth_live(kind k, int number) {
    // The handles of the kind are copied in creation order and the number indexes that list, so
    // numbering follows only the objects still live.
    std::vector<int> all = host().objects.live(k);
    // The sign is checked before the size_t cast, so a negative number gives -1 instead of turning
    // into a huge index.
    return number >= 0 && static_cast<std::size_t>(number) < all.size() ? all[static_cast<std::size_t>(number)] : -1;
}

int new_image(int width, int height, int format, const char* location) {
    int image = make(kind::image);
    object& o = host().objects.at(image);
    // Width and height are stored as one two-value entry, read back by position 0 and 1 in
    // _api__get_image_data_size.
    write_values(o, "image_size", {number_value(width), number_value(height)});
    write_values(o, "image_format", {number_value(format)});
    // A null location leaves the key absent, so images from _api__create_image carry no
    // image_location.
    if (location) write_values(o, "image_location", {text_value(location)});
    return image;
}

}  // namespace

namespace nuvhost::hand {

int _api__pool_get_pool(const char* name, int* number) {
    // A null out pointer fails before anything is written.
    if (!number) return 0;
    *number = host().pools.pool_number(text_or(name));
    // Success is judged from the number itself: a negative number from pool_number counts as not
    // found, and it is still left in *number.
    return *number >= 0;
}

int _api__pool_pool_exist(const char* name) {
    return host().pools.has_pool(text_or(name));
}

int _api__pool_item_exist(int pool, const char* name) {
    return host().pools.has_item(pool, text_or(name));
}

int _api__pool_create_item(int pool, int* item) {
    // The pool is only checked here; make takes no pool, so the new item is not tied to the pool
    // until it is saved under a name.
    if (!item || !host().pools.known(pool)) return 0;
    // The journal line comes after the checks, so a refused call leaves no line.
    journal("pool_create_item " + std::to_string(pool));
    *item = make(kind::pool_item);
    return 1;
}

// Unlike the other pool calls, a null name fails here instead of being passed through text_or.
int _api__pool_save(int pool, const char* name, int item) {
    if (!host().pools.known(pool) || !name) return 0;
    journal("pool_save " + std::to_string(pool) + " " + text_or(name) + " " + std::to_string(item));
    // The item is passed on as given; the pool table keeps it under the name.
    host().pools.save(pool, text_or(name), item);
    return 1;
}

int _api__pool_get_object(int pool, const char* name, int* item) {
    if (!item) return 0;
    *item = host().pools.item(pool, text_or(name));
    // A negative item from the pool marks a name it does not hold.
    return *item >= 0;
}

int _api__pool_delete(int pool, const char* name) {
    if (!host().pools.known(pool)) return 0;
    journal("pool_delete " + std::to_string(pool) + " " + text_or(name));
    // The journal line is written before erase, so it is recorded even when erase finds no such
    // name; the result is erase's.
    return host().pools.erase(pool, text_or(name));
}

// The item is given back: its handle names nothing from now on.
int _api__pool_done_object(int pool, int item) {
    // The pool and the item's kind are both checked; whether the item was saved in that pool is
    // not looked at.
    if (!host().pools.known(pool) || !live(item, kind::pool_item)) return 0;
    journal("pool_done_object " + std::to_string(pool) + " " + std::to_string(item));
    host().objects.retire(item);
    return 1;
}

int _api__clock_set_time(int clock, double seconds) {
    object* c = find(clock, kind::clock);
    if (!c) return 0;
    // Only clock_time is replaced; clock_limit stays, so the difference read later moves by the
    // same amount.
    write_values(*c, "clock_time", {number_value(seconds)});
    return 1;
}

int _api__clock_get_time(int clock, double* seconds) {
    object* c = find(clock, kind::clock);
    if (!c || !seconds) return 0;
    *seconds = value_of(*c, "clock_time", 0);
    return 1;
}

// The time left until the clock reaches its limit.
int _api__clock_get_time_difference(int clock, double* seconds) {
    object* c = find(clock, kind::clock);
    if (!c || !seconds) return 0;
    *seconds = value_of(*c, "clock_limit", 0) - value_of(*c, "clock_time", 0);
    return 1;
}

// A new sensor; its id is its handle.
int _api__get_free_sensor_id(int* id) {
    // The failing check comes before make, so when it reports this call nothing is made and
    // nothing journaled.
    if (!id || failing("_api__get_free_sensor_id")) return 0;
    *id = make(kind::sensor);
    // The line carries the new id, so it can only be written after make.
    journal("get_free_sensor_id " + std::to_string(*id));
    return 1;
}

// The sensor whose sensor name is the name.
int _api__get_sensor_id(const char* name, int* id) {
    if (!name || !id) return 0;
    *id = -1;
    // The empty default is static so that read_values can hand back a reference to it for sensors
    // without a name.
    static const std::vector<stored_value> none;
    // Every live sensor is checked and the loop does not stop at a match, so with duplicate names
    // the last one in creation order wins.
    for (int s : host().objects.live(kind::sensor))
        if (text_at(read_values(host().objects.at(s), "sensor_sensor_name", none), 0) == std::string(name)) *id = s;
    return *id >= 0;
}

int _api__get_image_objectid(int number) {
    return nth_live(kind::image, number);
}

int _api__get_font_objectid(int number) {
    return nth_live(kind::font, number);
}

int _api__create_image(int reserved, int width, int height, int format) {
    // The call is journaled before the failure and size checks, so refused calls are recorded too.
    journal("create_image " + std::to_string(reserved) + " " + std::to_string(width) + " " + std::to_string(height) +
            " " + std::to_string(format));
    // Only negative sizes are refused, so 0 by 0 is accepted; refusals give -1 here, not 0.
    if (failing("_api__create_image") || width < 0 || height < 0) return -1;
    return new_image(width, height, format, nullptr);
}

int _api__create_image_from_file(int reserved, const char* name) {
    journal("create_image_from_file " + std::to_string(reserved) + " " + text_or(name));
    if (failing("_api__create_image_from_file") || !name) return -1;
    // Only the name is kept, under image_location; the size stays 0 by 0 and the format 0.
    return new_image(0, 0, 0, name);
}

// Saving records the image's location as saved, with the argument.
int _api__save_image(int image, int argument) {
    object* i = find(image, kind::image);
    if (!i) return 0;
    journal("save_image " + std::to_string(image) + " " + std::to_string(argument));
    // The argument reaches only the journal line; the image itself gets bump on image_saves.
    bump(*i, "image_saves");
    return 1;
}

int _api__image_close(int image) {
    if (!find(image, kind::image)) return 0;
    // Closing writes no journal line, unlike saving.
    host().objects.retire(image);
    return 1;
}

int _api__image_copy(int image, int* copy) {
    // The out value is set to -1 first, so a failing call on an unknown image still leaves -1.
    if (copy) *copy = -1;
    object* i = find(image, kind::image);
    if (!i || !copy) return 0;
    // The values are taken while i is known to name the image, before make adds another object;
    // after make only handles are used.
    std::map<std::string, std::vector<stored_value>> values = i->values;
    *copy = make(kind::image);
    // Only the values carry over; the copy's name and other fields start as make leaves them.
    host().objects.at(*copy).values = std::move(values);
    return 1;
}

// Four bytes a pixel.
int _api__get_image_data_size(int image, int* bytes) {
    object* i = find(image, kind::image);
    if (!i || !bytes) return 0;
    static const std::vector<stored_value> none;
    std::vector<stored_value> const& size = read_values(*i, "image_size", none);
    *bytes = static_cast<int>(number_at(size, 0) * number_at(size, 1) * 4);
    return 1;
}

int _api__image_get_subScene_scene(int image, int* scene) {
    object* i = find(image, kind::image);
    if (!i || !scene) return 0;
    *scene = live_handle(value_of(*i, "image_sub_scene", -1), kind::scene);
    return *scene >= 0;
}

// -999 in place of a scene takes the sub-scene away.
int _api__image_set_subScene_scene(int image, int scene) {
    object* i = find(image, kind::image);
    // -999 passes without being a scene; any other value must name a live scene.
    if (!i || (scene != -999 && !live(scene, kind::scene))) return 0;
    journal("image_set_subScene_scene " + std::to_string(image) + " " + std::to_string(scene));
    // Clearing stores -1, which the getter above then reports as no scene.
    write_values(*i, "image_sub_scene", {number_value(scene == -999 ? -1 : scene)});
    return 1;
}

int _api__font_close(int font) {
    if (!find(font, kind::font)) return 0;
    host().objects.retire(font);
    return 1;
}

// A character's name: "U+" and its code in hex, four digits at least.
int _api__get_font_character_name(int font, int code, const char** name) {
    object* f = find(font, kind::font);
    if (!f || !name || code < 0) return 0;
    char text[16];
    // For example code 65 gives U+0041 and 0x1F600 gives U+1F600; 16 bytes hold the prefix, up to
    // eight hex digits and the terminator.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    write_values(*f, "font_character_name", {text_value(text)});
    *name = f->values["font_character_name"][0].text.c_str();
    return 1;
}

}  // namespace nuvhost::hand
