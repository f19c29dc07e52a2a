// Driving plug-in instances: creating them with their parameters, writing parameters, and
// running their entry points (buttons, editor status, geometry, fields, cleanup) with the
// instance as the caller. Host thread only.
#include "nuv/stand_in.hpp"

#include "clocks.hpp"
#include "host_state.hpp"
#include "scene_tree.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nuvhost {
namespace {

struct loaded_instance {
    object* obj;
    plugin_entry* entry;
};

// Resolves a handle to its object and its class entry. An object without an instance, or one
// already cleaned up, gives both null. Callers test only entry, which is also null when no class
// of the instance's plug-in name is known.
loaded_instance driven(int handle) {
    object* o = any_object(handle);
    if (!o || !o->inst || o->inst->cleaned) return {nullptr, nullptr};
    return {o, find_entry(o->inst->plugin)};
}

// Writes the text into the field of the first registered parameter of that name, converting it by
// the parameter's kind. Returns false when there is no such parameter or no field of that name,
// and reports the parameter's position through index when index is given.
bool write_parameter(instance& in, plugin_class const& cls, std::string const& name, std::string const& value,
                     int* index) {
    for (std::size_t i = 0; i < cls.parameters.size(); ++i) {
        registered_parameter const& p = cls.parameters[i];
        if (p.name != name) continue;
        field_info const* f = field_by_name(cls, name);
        if (!f) return false;
        void* slot = slot_address(in, f->byte_offset);
        if (p.kind == "string") {
            store_text(in, *f, value.c_str());
        } else if (p.kind == "float") {
            // Text that is not a number gives 0, as it does for the integer kinds below.
            float v = std::strtof(value.c_str(), nullptr);
            std::memcpy(slot, &v, 4);
        } else {
            std::int32_t v = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
            // A value naming one of the choices gives that choice's position; for example, choices
            // {"low", "high"} and "high" give 1. Otherwise the number read from the text stands.
            if (p.kind == "radio") {
                auto at = std::find(p.choices.begin(), p.choices.end(), value);
                if (at != p.choices.end()) v = static_cast<std::int32_t>(at - p.choices.begin());
            }
            // "true" or any nonzero number gives 1, and anything else gives 0, so "yes" gives 0.
            if (p.kind == "bool") v = (value == "true" || v != 0) ? 1 : 0;
            std::memcpy(slot, &v, 4);
        }
        if (index) *index = static_cast<int>(i);
        return true;
    }
    return false;
}
}  // namespace

// Returns -1 when the class is unknown or attach fails. Class type 1 becomes a geometry and any
// other type a function. Defaults are written first so the given parameters override them. The
// instance joins the driven set before its init entry runs.
int create_instance(std::string const& plugin, int container, std::map<std::string, std::string> const& parameters) {
    plugin_entry* entry = find_entry(plugin);
    if (!entry) return -1;
    int handle = attach(container, plugin, entry->info.type == 1 ? kind::geometry : kind::function);
    if (handle < 0) return -1;
    instance& in = *host().objects.at(handle).inst;
    // Parameters that have no field of their name are skipped.
    for (auto const& p : entry->info.parameters) {
        field_info const* f = field_by_name(entry->info, p.name);
        if (!f) continue;
        write_parameter(in, entry->info, p.name, p.default_text, nullptr);
    }
    for (auto const& p : parameters) write_parameter(in, entry->info, p.first, p.second, nullptr);
    host().add_driven(handle);
    if (entry->entries.init_function)
        as_caller(handle, [&] {
            entry->entries.init_function(in.block());
            return 0;
        });
    return handle;
}

// After the write, the class's changed entry gets the parameter's position in the registered list.
// Returns false when the handle is not a driven instance or the name is not one of its parameters.
bool set_parameter(int handle, std::string const& name, std::string const& value) {
    loaded_instance li = driven(handle);
    if (!li.entry) return false;
    int index = 0;
    if (!write_parameter(*li.obj->inst, li.entry->info, name, value, &index)) return false;
    void* block = li.obj->inst->block();
    if (li.entry->entries.changed) as_caller(handle, [&] { return li.entry->entries.changed(block, index); });
    return true;
}

// Unlike the entry-point calls, this also answers for instances that were cleaned up.
void* block_of(int handle) {
    object* o = any_object(handle);
    return o && o->inst ? o->inst->block() : nullptr;
}

bool press(int handle, int id) {
    loaded_instance li = driven(handle);
    if (!li.entry || !li.entry->entries.action) return false;
    void* block = li.obj->inst->block();
    as_caller(handle, [&] { return li.entry->entries.action(block, id); });
    return true;
}

bool gui_status(int handle) {
    loaded_instance li = driven(handle);
    if (!li.entry || !li.entry->entries.gui_status) return false;
    void* block = li.obj->inst->block();
    as_caller(handle, [&] { return li.entry->entries.gui_status(block); });
    return true;
}

bool new_geometry(int handle) {
    loaded_instance li = driven(handle);
    if (!li.entry || !li.entry->entries.new_geom) return false;
    void* block = li.obj->inst->block();
    as_caller(handle, [&] { return li.entry->entries.new_geom(block); });
    return true;
}

// For each field, the retrace counter and the clocks move on before any per-field entry runs. Then
// each driven instance runs with itself as the caller.
void step_fields(int count) {
    for (int i = 0; i < count; ++i) {
        ++host().retrace;
        advance_clocks();
        for (int handle : host().driven_instances()) {
            loaded_instance li = driven(handle);
            if (!li.entry || !li.entry->entries.per_field) continue;
            void* block = li.obj->inst->block();
            as_caller(handle, [&] { return li.entry->entries.per_field(block); });
        }
    }
}

// The cleanup entry runs first. After that the instance is marked cleaned and leaves the driven
// set, so later calls on this handle, including a second cleanup, return false.
bool cleanup(int handle) {
    loaded_instance li = driven(handle);
    if (!li.entry) return false;
    void* block = li.obj->inst->block();
    if (li.entry->entries.cleanup) as_caller(handle, [&] { return li.entry->entries.cleanup(block); });
    li.obj->inst->cleaned = true;
    host().drop_driven(handle);
    return true;
}

}  // namespace nuvhost
