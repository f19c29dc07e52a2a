// The host's objects under their handles (see object_table.hpp). Host thread only.
#include "object_table.hpp"

#include <stdexcept>
#include <string>

namespace nuvhost {

int object_table::make(kind k) {
    int handle = next_handle_++;
    entries_.emplace(handle, entry{k, true, object()});
    return handle;
}

object* object_table::find(int handle, kind k) {
    auto it = entries_.find(handle);
    return it == entries_.end() || !it->second.alive || it->second.k != k ? nullptr : &it->second.data;
}

object* object_table::any(int handle) {
    auto it = entries_.find(handle);
    return it == entries_.end() || !it->second.alive ? nullptr : &it->second.data;
}

object& object_table::at(int handle) {
    if (object* o = any(handle)) return *o;
    throw std::out_of_range("no live object under handle " + std::to_string(handle));
}

void object_table::retire(int handle) {
    auto it = entries_.find(handle);
    if (it != entries_.end()) it->second.alive = false;
}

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

void object_table::clear() {
    entries_.clear();
}

}  // namespace nuvhost
