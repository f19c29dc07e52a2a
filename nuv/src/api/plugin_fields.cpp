// The host interface: plug-in fields (their layout, the values of geometries' and functions'
// fields), text properties, and what functions are and do. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_paths.hpp"
#include "value_store.hpp"

#include <algorithm>
#include <cstring>

using namespace nuvhost;

namespace {

// The object must be of kind k and hold an instance of the named plug-in, and the field is found
// by its byte offset. For text fields, value points to a char* buffer, and at most string_length
// characters are copied followed by a NUL, so the buffer needs string_length+1 bytes. For example,
// held "abcdef" with string_length 4 gives "abcd". A data field copies out the pointer, and any
// other field copies 4 raw bytes.
int params_get(int handle, kind k, const char* plugin, int offset, void* value) {
    object* o = find(handle, k);
    if (!o || !o->inst || !plugin || !value || o->inst->plugin != plugin) return 0;
    plugin_entry* entry = find_entry(plugin);
    field_info const* f = entry ? field_at(entry->info, offset) : nullptr;
    if (!f) return 0;
    if (is_text_type(f->data_type)) {
        char* buffer = *static_cast<char**>(value);
        if (!buffer) return 0;
        std::string const& held = o->inst->texts[offset];
        std::size_t n = std::min(held.size(), static_cast<std::size_t>(std::max(f->string_length, 0)));
        std::memcpy(buffer, held.data(), n);
        buffer[n] = '\0';
    } else if (f->data_type == NUV_DATA) {
        *static_cast<void**>(value) = *static_cast<void**>(slot_address(*o->inst, offset));
    } else {
        std::memcpy(value, slot_address(*o->inst, offset), 4);
    }
    return 1;
}

// This mirrors params_get. Text goes through store_text, a data field takes the pointer that value
// points to, and any other field takes 4 raw bytes.
int params_set(int handle, kind k, const char* plugin, int offset, void* value) {
    object* o = find(handle, k);
    if (!o || !o->inst || !plugin || !value || o->inst->plugin != plugin) return 0;
    plugin_entry* entry = find_entry(plugin);
    field_info const* f = entry ? field_at(entry->info, offset) : nullptr;
    if (!f) return 0;
    if (is_text_type(f->data_type))
        store_text(*o->inst, *f, *static_cast<char**>(value));
    else if (f->data_type == NUV_DATA)
        *static_cast<void**>(slot_address(*o->inst, offset)) = *static_cast<void**>(value);
    else
        std::memcpy(slot_address(*o->inst, offset), value, 4);
    return 1;
}

// A dispatcher's operation: a four-character code or the address of a NUL-terminated name.
std::string operation_of(intptr_t op) {
    std::string operation;
    // Values from 1 to 0x7FFFFFFF are read as four characters, high byte first; for example,
    // 0x41424344 reads as "ABCD". Anything else is taken as the address of a name.
    if (op > 0 && op <= 0x7FFFFFFF) {
        for (int shift = 24; shift >= 0; shift -= 8) operation += static_cast<char>((op >> shift) & 0xFF);
    } else {
        operation = text_or(reinterpret_cast<const char*>(op));
    }
    return operation;
}

double word_of(object& g, int word) {
    // Each word is kept as the value "text_property[word]", and a word never set reads as 0.
    return value_of(g, "text_property" + key_suffix({std::to_string(word)}), 0);
}

void set_word(object& g, int word, double value) {
    write_values(g, "text_property" + key_suffix({std::to_string(word)}), {number_value(value)});
}

}  // namespace

namespace nuvhost::hand {

// This only looks a field up by name and reports its layout. Any out pointer may be null. When the
// plug-in or field is not found, every reported value is 0 and the result is 0.
int _api__set_plugin_parameter(const char* plugin, const char* field, int* data_type, int* byte_offset,
                               int* string_length, int* extra_info) {
    field_info const* f = nullptr;
    if (plugin && field)
        if (plugin_entry* e = find_entry(plugin)) f = field_by_name(e->info, field);
    if (data_type) *data_type = f ? f->data_type : 0;
    if (byte_offset) *byte_offset = f ? f->byte_offset : 0;
    if (string_length) *string_length = f ? f->string_length : 0;
    if (extra_info) *extra_info = f ? f->extra_info : 0;
    return f ? 1 : 0;
}

int _api__print_plugin_parameter_all(void) {
    // Nothing is printed; the call is only journaled.
    journal("print_plugin_parameter_all");
    return 1;
}

int _api__print_plugin_parameter(void) {
    journal("print_plugin_parameter");
    return 1;
}

int _api__get_geom_params(int geometry, int, const char* plugin, int byte_offset, void* value) {
    // The unnamed arguments are ignored in both the get and the set calls.
    return params_get(geometry, kind::geometry, plugin, byte_offset, value);
}

int _api__set_geom_params(int geometry, int, const char* plugin, int byte_offset, void* value, int, int) {
    return params_set(geometry, kind::geometry, plugin, byte_offset, value);
}

int _api__get_function_params(int function, int, const char* plugin, int byte_offset, void* value) {
    return params_get(function, kind::function, plugin, byte_offset, value);
}

int _api__set_function_params(int function, int, const char* plugin, int byte_offset, void* value, int, int) {
    return params_set(function, kind::function, plugin, byte_offset, value);
}

// The character properties a geometry keeps: the words by the number of the block they stand for
// (the integer words 0 to 35 and the float words between them), 0 before they are set.
int _api__get_text_property(int geometry, int w0, int w34, int* w35, int* w1, int* w2, int* w4, int* w8, int* w12,
                            int* w16, int* w20, float* w3, float* w5, float* w6, float* w7, float* w9, float* w13,
                            float* w17, float* w21, float* w24, float* w27, float* w30, int* w33) {
    object* g = find(geometry, kind::geometry);
    int* ints[] = {w35, w1, w2, w4, w8, w12, w16, w20, w33};
    float* floats[] = {w3, w5, w6, w7, w9, w13, w17, w21, w24, w27, w30};
    // All twenty output pointers must be non-null. w0 and w34 are inputs that are only journaled.
    if (!g) return 0;
    for (int* p : ints)
        if (!p) return 0;
    for (float* p : floats)
        if (!p) return 0;
    journal("get_text_property " + std::to_string(geometry) + " " + std::to_string(w0) + " " + std::to_string(w34));
    const int int_words[] = {35, 1, 2, 4, 8, 12, 16, 20, 33};
    const int float_words[] = {3, 5, 6, 7, 9, 13, 17, 21, 24, 27, 30};
    for (int i = 0; i < 9; ++i) *ints[i] = static_cast<int>(word_of(*g, int_words[i]));
    // A group of three is read from its first word's place onwards.
    for (int i = 0; i < 11; ++i) {
        // Float words from 9 upward begin groups of three, so w24, for example, receives words 24,
        // 25 and 26 and must point to three floats.
        int n = float_words[i] >= 9 ? 3 : 1;
        for (int k = 0; k < n; ++k) floats[i][k] = static_cast<float>(word_of(*g, float_words[i] + k));
    }
    return 1;
}

int _api__set_text_property(int geometry, int w0, int w34, int w35, int w1, int w2, int w4, int w8, int w12, int w16,
                            int w20, float w3, float w5, float w6, float w7, float* w9, float* w13, float* w17,
                            float* w21, float* w24) {
    object* g = find(geometry, kind::geometry);
    if (!g || !w9 || !w13 || !w17 || !w21 || !w24) return 0;
    journal("set_text_property " + std::to_string(geometry) + " " + std::to_string(w0) + " " + std::to_string(w34) +
            " " + std::to_string(w35));
    // Integer and float arguments are both stored as doubles, and the get call casts them back.
    // Words 27 to 33 are never written here, so the get call returns them as they were.
    const std::pair<int, double> words[] = {{0, w0},   {34, w34}, {35, w35}, {1, w1}, {2, w2}, {4, w4}, {8, w8},
                                            {12, w12}, {16, w16}, {20, w20}, {3, w3}, {5, w5}, {6, w6}, {7, w7}};
    for (auto const& [word, value] : words) set_word(*g, word, value);
    const std::pair<int, float*> groups[] = {{9, w9}, {13, w13}, {17, w17}, {21, w21}, {24, w24}};
    for (auto const& [word, values] : groups)
        for (int k = 0; k < 3; ++k) set_word(*g, word + k, values[k]);
    return 1;
}

int _api__rebuild_geom(int geometry) {
    object* g = find(geometry, kind::geometry);
    if (!g) return 0;
    journal("rebuild_geom " + std::to_string(geometry));
    // No geometry is rebuilt: the call is journaled and the geom_rebuilds counter is raised.
    bump(*g, "geom_rebuilds");
    return 1;
}

int _api__get_geom_type(int geometry, const char** name) {
    object* g = find(geometry, kind::geometry);
    if (!g || !name) return 0;
    *name = g->inst->plugin.c_str();
    return 1;
}

int _api__geom_dispatcher(int geometry, intptr_t op, const void* argument) {
    if (!find(geometry, kind::geometry)) return 0;
    // The record holds the handle, the operation and the argument, with the argument read as text.
    host().rec.dispatches.push_back(std::to_string(geometry) + " " + operation_of(op) + " " +
                                    text_or(static_cast<const char*>(argument)));
    return 1;
}

int _api__get_function_type(int function, const char** name) {
    object* f = find(function, kind::function);
    if (!f || !name) return 0;
    *name = f->inst->plugin.c_str();
    return 1;
}

int _api__get_function_dataptr(int function, void** block) {
    object* f = find(function, kind::function);
    if (!f || !block) return 0;
    *block = f->inst->block();
    return 1;
}

int _api__function_dispatcher(int function, intptr_t op, const void* argument) {
    if (!find(function, kind::function)) return 0;
    host().rec.dispatches.push_back(std::to_string(function) + " " + operation_of(op) + " " +
                                    text_or(static_cast<const char*>(argument)));
    return 1;
}

int _api__get_scene_function(int scene, const char* name, int* function) {
    object* s = find(scene, kind::scene);
    if (!function) return 0;
    *function = -1;
    if (!s || !name) return 0;
    for (int f : s->scene_functions)
        if (object* fo = find(f, kind::function); fo && fo->inst->plugin == name) {
            *function = f;
            return 1;
        }
    return 0;
}

}  // namespace nuvhost::hand
