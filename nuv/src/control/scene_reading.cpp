// The controlling side's reading of the scene: containers, what they hold and the values of
// their fields, boxes, and the whole scene printed as text. Host thread only.
#include "nuv/stand_in.hpp"

#include "extent.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"

#include <cstring>
#include <ostream>
#include <sstream>

namespace nuvhost {
namespace {

// Prints each field of the instance's class as " name=value". Texts are quoted, FLOAT fields print
// as floats, DATA fields print "data" or "null" by whether the pointer is set, and anything else
// prints as a 32-bit integer read from the slot. An unknown class prints nothing.
void print_fields(std::ostream& out, instance& in) {
    plugin_entry* entry = find_entry(in.plugin);
    if (!entry) return;
    for (auto const& f : entry->info.fields) {
        out << " " << f.name << "=";
        void* slot = slot_address(in, f.byte_offset);
        if (is_text_type(f.data_type))
            out << quoted(in.texts[f.byte_offset]);
        else if (f.data_type == NUV_FLOAT) {
            float v;
            std::memcpy(&v, slot, 4);
            out << v;
        } else if (f.data_type == NUV_DATA)
            out << (*static_cast<void**>(slot) ? "data" : "null");
        else {
            std::int32_t v;
            std::memcpy(&v, slot, 4);
            out << v;
        }
    }
}

// Prints one line per container: its name or "(nameless)", "#" and its handle, "inactive" when not
// active, its position only when some coordinate is nonzero, and its extent when it has one. Then
// come its geometry and functions, and then every child, active or not, indented two more spaces.
void print_container(std::ostream& out, int handle, std::string const& indent) {
    object* c = find(handle, kind::container);
    if (!c) return;
    out << indent << (c->named ? c->name : std::string("(nameless)")) << " #" << handle
        << (c->active ? "" : " inactive");
    object const& p = host().objects.at(c->position);
    if (p.xyz[0] || p.xyz[1] || p.xyz[2]) out << " at " << p.xyz[0] << " " << p.xyz[1] << " " << p.xyz[2];
    const extent e = extent_of(handle);
    if (e.any)
        out << " box " << e.low[0] << " " << e.low[1] << " " << e.low[2] << " " << e.high[0] << " " << e.high[1] << " "
            << e.high[2];
    out << "\n";
    // A geometry handle that is not a live geometry prints no geometry line.
    if (object* g = find(c->geometry, kind::geometry)) {
        out << indent << "  geometry " << g->inst->plugin;
        print_fields(out, *g->inst);
        out << "\n";
    }
    for (int f : c->functions)
        if (object* fo = find(f, kind::function)) {
            out << indent << "  function " << fo->inst->plugin;
            print_fields(out, *fo->inst);
            out << "\n";
        }
    for (int child : c->children) print_container(out, child, indent + "  ");
}

// Both members stay null when the field cannot be located.
struct located_field {
    instance* in = nullptr;
    field_info const* f = nullptr;
};

// The handle may be any object with an instance. The field is looked up in the class named by the
// instance's plug-in.
located_field locate(int handle, std::string const& field) {
    object* o = any_object(handle);
    if (!o || !o->inst) return {};
    plugin_entry* entry = find_entry(o->inst->plugin);
    field_info const* f = entry ? field_by_name(entry->info, field) : nullptr;
    return f ? located_field{o->inst.get(), f} : located_field{};
}

}  // namespace

// A nameless container also gives an empty name.
std::string name_of(int container) {
    object* c = find(container, kind::container);
    return c ? c->name : "";
}

bool is_active(int container) {
    object* c = find(container, kind::container);
    return c && c->active;
}

std::vector<int> children_of(int handle) {
    object* o = any_object(handle);
    return o ? o->children : std::vector<int>{};
}

int parent_of(int container) {
    object* c = find(container, kind::container);
    return c ? c->parent : -1;
}

// Gives -1 when the container holds no live geometry.
int geometry_of(int container) {
    object* c = find(container, kind::container);
    return c && find(c->geometry, kind::geometry) ? c->geometry : -1;
}

std::vector<int> functions_of(int container) {
    object* c = find(container, kind::container);
    return c ? c->functions : std::vector<int>{};
}

// Gives an empty text for a field that is missing or not a text field.
std::string text_field(int handle, std::string const& field) {
    located_field at = locate(handle, field);
    return at.f && is_text_type(at.f->data_type) ? at.in->texts[at.f->byte_offset] : "";
}

void set_text_field(int handle, std::string const& field, std::string const& text) {
    located_field at = locate(handle, field);
    if (at.f && is_text_type(at.f->data_type)) store_text(*at.in, *at.f, text.c_str());
}

// Reads the slot's first four bytes whatever the field's type, and gives 0 when the field cannot
// be located.
int int_field(int handle, std::string const& field) {
    located_field at = locate(handle, field);
    std::int32_t v = 0;
    if (at.f) std::memcpy(&v, slot_address(*at.in, at.f->byte_offset), 4);
    return v;
}

float float_field(int handle, std::string const& field) {
    located_field at = locate(handle, field);
    float v = 0;
    if (at.f) std::memcpy(&v, slot_address(*at.in, at.f->byte_offset), 4);
    return v;
}

// Writes four bytes into the slot without checking the field's type.
void set_int_field(int handle, std::string const& field, int value) {
    located_field at = locate(handle, field);
    if (at.f) std::memcpy(slot_address(*at.in, at.f->byte_offset), &value, 4);
}

std::vector<float> position_of(int container) {
    object* c = find(container, kind::container);
    if (!c) return {};
    object const& p = host().objects.at(c->position);
    return {p.xyz[0], p.xyz[1], p.xyz[2]};
}

std::vector<float> scaling_of(int container) {
    object* c = find(container, kind::container);
    if (!c) return {};
    object const& s = host().objects.at(c->scaling);
    return {s.xyz[0], s.xyz[1], s.xyz[2]};
}

// Covers only the container itself, unlike extent_of, which adds its children. A set box comes
// first, then a Text geometry's text extent. Any other case gives an empty vector, as does a
// container that is not known.
std::vector<float> own_box_of(int container) {
    object* c = find(container, kind::container);
    if (!c) return {};
    if (c->has_box) return std::vector<float>(c->box, c->box + 6);
    object* g = find(c->geometry, kind::geometry);
    if (!g || !g->inst || g->inst->plugin != "Text") return {};
    const extent e = text_extent(text_field(c->geometry, "text"));
    if (!e.any) return {};
    return {e.low[0], e.low[1], e.low[2], e.high[0], e.high[1], e.high[2]};
}

std::vector<int> scenes() {
    return host().objects.live(kind::scene);
}

int retrace_counter() {
    return host().retrace;
}

// Each live scene is followed by its top-level containers at a two-space indent.
std::string print_scene() {
    std::ostringstream out;
    for (int s : host().objects.live(kind::scene)) {
        object const& scene = host().objects.at(s);
        out << "scene " << scene.name << "\n";
        for (int c : scene.children) print_container(out, c, "  ");
    }
    return out.str();
}

}  // namespace nuvhost
