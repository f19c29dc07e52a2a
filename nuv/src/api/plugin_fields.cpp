// The host interface: plug-in fields (their layout, the values of geometries' and functions'
// fields), text properties, and what functions are and do. Host thread only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_paths.hpp"

#include <algorithm>
#include <cstring>

using namespace nuvhost;

namespace {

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

}  // namespace

extern "C" {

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
    journal("print_plugin_parameter_all");
    return 1;
}

int _api__print_plugin_parameter(void) {
    journal("print_plugin_parameter");
    return 1;
}

int _api__get_geom_params(int geometry, int, const char* plugin, int byte_offset, void* value) {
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

int _api__get_text_property(int geometry, int w0, int w34, int*, int*, int*, int*, int*, int*, int*, int*, float*,
                            float*, float*, float*, float*, float*, float*, float*, float*, float*, float*, int*) {
    journal("get_text_property " + std::to_string(geometry) + " " + std::to_string(w0) + " " + std::to_string(w34));
    return find(geometry, kind::geometry) != nullptr;
}

int _api__set_text_property(int geometry, int w0, int w34, int w35, int, int, int, int, int, int, int, float, float,
                            float, float, float*, float*, float*, float*, float*) {
    journal("set_text_property " + std::to_string(geometry) + " " + std::to_string(w0) + " " + std::to_string(w34) +
            " " + std::to_string(w35));
    return find(geometry, kind::geometry) != nullptr;
}

int _api__rebuild_geom(int geometry) {
    journal("rebuild_geom " + std::to_string(geometry));
    return find(geometry, kind::geometry) != nullptr;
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
    std::string operation;
    if (op > 0 && op <= 0x7FFFFFFF) {
        for (int shift = 24; shift >= 0; shift -= 8) operation += static_cast<char>((op >> shift) & 0xFF);
    } else {
        operation = text_or(reinterpret_cast<const char*>(op));
    }
    host().rec.dispatches.push_back(std::to_string(function) + " " + operation + " " +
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

}  // extern "C"
