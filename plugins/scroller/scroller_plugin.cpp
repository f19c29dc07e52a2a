// The Scroller plug-in's entry points. Each forwards to the instance object in the block's
// user-data word; no exception reaches the host: its text goes to the host's error messages.
#include "nuvutil/entry_barrier.hpp"
#include "scroller.hpp"

namespace {

// Reads the Plugin pointer kept in the block's user-data slot; it is null before
// PLUGIN_INIT_FUNCTION has stored one and after cleanup has cleared it.
Plugin* instance_in(void* block) {
    return registered_slots.user_data.read<Plugin*>(block);
}

void report(const char* what) {
    _api__gui_send_error_msg(what);
}

template <class F>
int forward(void* block, F&& call) {
    // Each forwarded call runs inside entry_barrier with report as its error sink; the lambda
    // returns 1 even when the slot holds no instance, so a call on an uninitialised or cleaned-up
    // block does nothing and still gives 1.
    return nuvutil::entry_barrier(
        0,
        [block, &call] {
            if (Plugin* p = instance_in(block)) call(*p);
            return 1;
        },
        report);
}

}  // namespace

#define SCROLLER_EXPORT extern "C" __attribute__((visibility("default")))

SCROLLER_EXPORT int PLUGIN_INIT() {
    return nuvutil::entry_barrier(
        0, [] { return register_scroller(); }, report);
}

SCROLLER_EXPORT void* PLUGIN_INIT_FUNCTION(void* block) {
    return nuvutil::entry_barrier<void*>(
        nullptr,
        [block]() -> void* {
            // The new Scroller is stored in the block's own user-data slot, so each block holds
            // its own instance and every later entry point finds it through instance_in.
            registered_slots.user_data.write<Plugin*>(block, new Scroller(block));
            return block;
        },
        report);
}

SCROLLER_EXPORT int PLUGIN_CLEANUP_FUNCTION(void* block) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            Plugin* p = instance_in(block);
            // The slot is cleared before the delete, so a later call on this block finds null and
            // skips the destroyed object; a second cleanup deletes null, which does nothing.
            registered_slots.user_data.write<Plugin*>(block, nullptr);
            delete p;
            return 1;
        },
        report);
}

SCROLLER_EXPORT int PLUGIN_CHANGED_CALLBACK(void* block, int parameter) {
    // Scroller's changed_callback has an empty body, so this entry point only passes through the
    // barrier.
    return forward(block, [parameter](Plugin& p) { p.changed_callback(parameter); });
}

SCROLLER_EXPORT int PLUGIN_EXEC_PER_FIELD(void* block) {
    return forward(block, [](Plugin& p) { p.exec_per_field(); });
}

SCROLLER_EXPORT int PLUGIN_EXEC_ACTION(void* block, int button) {
    return forward(block, [button](Plugin& p) { p.exec_action(button); });
}

SCROLLER_EXPORT int PLUGIN_GUI_STATUS(void* block) {
    return forward(block, [](Plugin& p) { p.gui_status(); });
}

SCROLLER_EXPORT int PLUGIN_NEW_GEOM(void* block) {
    return forward(block, [](Plugin& p) { p.new_geom(); });
}
