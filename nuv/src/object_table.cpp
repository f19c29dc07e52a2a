// The host's objects under their handles (see object_table.hpp). Host thread only.
#include "object_table.hpp"

#include <stdexcept>
#include <string>

namespace nuvhost {

// Handles start at 1 and only grow, and neither retire nor clear takes one back, so no handle is
// given twice, and 0 or a negative handle never names an object.
int object_table::make(kind k) {
    int handle = next_handle_++;
    entries_.emplace(handle, entry{k, true, object()});
    return handle;
}

object* object_table::find(int handle, kind k) {
    auto it = entries_.find(handle);
    // A retired entry stays in the map with alive false, so a stale handle misses here just as an
    // unknown one does.
    return it == entries_.end() || !it->second.alive || it->second.k != k ? nullptr : &it->second.data;
}

object* object_table::any(int handle) {
    auto it = entries_.find(handle);
    return it == entries_.end() || !it->second.alive ? nullptr : &it->second.data;
}

object& object_table::at(int handle) {
    if (object* o = any(handle)) return *o;
    // Throwing instead of returning nullptr lets callers such as local_matrix use the reference
    // directly.
    throw std::out_of_range("no live object under handle " + std::to_string(handle));
}

void object_table::retire(int handle) {
    auto it = entries_.find(handle);
    // The entry is kept, so describe still lists it as not alive, while live and first_live skip
    // it.
    if (it != entries_.end()) it->second.alive = false;
}

// The map is ordered by handle, and each make takes a larger handle, so map order is the order of
// making.
std::vector<int> object_table::live(kind k) const {
    std::vector<int> handles;
    for (auto const& [handle, e] : entries_)
        if (e.alive && e.k == k) handles.push_back(handle);
    return handles;
}

int object_table::first_live(kind k) const {
    for (auto const& [handle, e] : entries_)
        if (e.alive && e.k == k) return handle;
    return -1;
}

void describe_object(std::ostream& out, object const& o) {
    auto list = [&](char const* name, std::vector<int> const& v) {
        out << " " << name << "=";
        for (int h : v) out << h << ",";
    };
    // The links and part handles are printed in a fixed order after the flags; -1 marks a link
    // that is unset.
    out << " name=" << o.name << " named=" << o.named << " active=" << o.active << " parent=" << o.parent
        << " scene=" << o.scene << " owner=" << o.owner << " parts=" << o.geometry << "," << o.position << ","
        << o.rotation << "," << o.scaling << "," << o.center << "," << o.material << "," << o.texture << "," << o.stage
        << "," << o.animation << "," << o.camera << "," << o.light << " code=" << o.code << " projector=" << o.projector
        << o.projection_target << " changes=" << o.changes << " box=" << o.has_box;
    for (float f : o.box) out << "," << f;
    out << " xyz=" << o.xyz[0] << "," << o.xyz[1] << "," << o.xyz[2];
    list("children", o.children);
    list("functions", o.functions);
    list("channels", o.channels);
    list("directors", o.directors);
    list("keyframes", o.keyframes);
    list("scene_functions", o.scene_functions);
    for (auto const& [key, values] : o.values) {
        out << " " << key << "=";
        for (auto const& v : values) out << v.number << "/" << v.text << ";";
    }
    for (auto const& [key, part] : o.parts) out << " part " << key << "=" << part;
    if (o.inst) {
        out << " plugin=" << o.inst->plugin << " slots=";
        for (void* slot : o.inst->slots) out << slot << ",";
        for (auto const& [offset, text] : o.inst->texts) out << " text" << offset << "=" << text;
    }
}

void object_table::describe(std::ostream& out) const {
    for (auto const& [handle, e] : entries_) {
        out << handle << " kind=" << static_cast<int>(e.k) << " alive=" << e.alive;
        describe_object(out, e.data);
        out << "\n";
    }
}

void object_table::clear() {
    // next_handle_ is left as it is, and that keeps the cleared handles from being given again.
    entries_.clear();
}

}  // namespace nuvhost
