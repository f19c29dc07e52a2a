// The one host's state and its object table (see host_state.hpp). Host thread only.
#include "host_state.hpp"

namespace nuvhost {

host_state& host() {
    static host_state state;
    return state;
}

bool failing(const char* function) {
    return host().failing.count(function) != 0;
}

object* find(int handle, kind k) {
    auto it = host().objects.find(handle);
    if (it == host().objects.end() || !it->second.alive || it->second.k != k) return nullptr;
    return &it->second;
}

object* any_object(int handle) {
    auto it = host().objects.find(handle);
    if (it == host().objects.end() || !it->second.alive) return nullptr;
    return &it->second;
}

int make(kind k) {
    int handle = host().next_handle++;
    object o;
    o.k = k;
    host().objects.emplace(handle, std::move(o));
    return handle;
}

}  // namespace nuvhost
