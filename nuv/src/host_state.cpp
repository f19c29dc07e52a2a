// The one host's state (see host_state.hpp). Host thread only.
#include "host_state.hpp"

#include <algorithm>

namespace nuvhost {

// The single host is a function-local static, built on the first call and shared by every free
// function below; clear() resets this same object in place.
host_state& host() {
    static host_state state;
    return state;
}

std::vector<int> host_state::driven_instances() const {
    return driven_;
}

void host_state::add_driven(int instance_handle) {
    driven_.push_back(instance_handle);
}

void host_state::drop_driven(int instance_handle) {
    // Removes every entry equal to the handle; a handle that is not in the list leaves it
    // unchanged.
    driven_.erase(std::remove(driven_.begin(), driven_.end(), instance_handle), driven_.end());
}

int host_state::new_sensor_id() {
    // Post-increment: the first id after clear() is 1, then 2, 3 and so on.
    return next_sensor_++;
}

void host_state::clear() {
    objects.clear();
    classes.clear();
    pools.clear();
    driven_.clear();
    current = -1;
    rec = record();
    retrace = 0;
    on_air = false;
    replies.clear();
    answer_ff = false;
    unproject_result = 0;
    failing.clear();
    last_error.clear();
    host_values = object();
    context_values = object();
    // assign() both empties the viewports and rebuilds exactly four fresh value stores, so numbers
    // 0 to 3 stay valid after a clear.
    viewports.assign(4, object());
    calls.clear();
    next_sensor_ = 1;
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
