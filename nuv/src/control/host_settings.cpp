// The host's settings that tests and scripts control (retrace counter, on-air flag, replies to
// commands, functions made to fail, the calling instance), and reset() back to a fresh host.
// Host thread only.
#include "nuv/stand_in.hpp"

#include "console.hpp"
#include "host_state.hpp"

#include <dlfcn.h>

namespace nuvhost {

void set_retrace_counter(int value) {
    host().retrace = value;
}
void set_on_air(bool on_air) {
    host().on_air = on_air;
}
void set_reply(std::string const& command, std::string const& reply) {
    host().replies[command] = reply;
}
void answer_fire_and_forget(bool answer) {
    host().answer_ff = answer;
}
void set_unproject_result(int result, float x, float y, float z) {
    host().unproject_result = result;
    host().unproject_xyz[0] = x;
    host().unproject_xyz[1] = y;
    host().unproject_xyz[2] = z;
}
void fail(std::string const& function) {
    host().failing.insert(function);
}
int current_instance() {
    return host().current;
}
void set_current_instance(int instance_handle) {
    host().current = instance_handle;
}

void reset() {
    for (int handle : host().driven_instances()) cleanup(handle);
    std::vector<void*> libraries = host().classes.libraries();
    host().clear();
    for (void* library : libraries) dlclose(library);
    clear_console();
}

}  // namespace nuvhost
