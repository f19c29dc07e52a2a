// The one host's state (see host_state.hpp). Host thread only.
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
    return host().objects.find(handle, k);
}

object* any_object(int handle) {
    return host().objects.any(handle);
}

int make(kind k) {
    return host().objects.make(k);
}

}  // namespace nuvhost
