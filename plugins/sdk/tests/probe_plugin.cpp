// A small plug-in that exercises the SDK from inside a loaded library: it registers one
// parameter of each kind and a push button, keeps an instance object in the user-data word,
// writes "<label> <field count>" into its container's Text geometry every field, and on its
// button 1 sends a command and names a nameless container (which fails, behind the barrier);
// button 2 writes its label through the host's font code, which each library asks for itself;
// button 3 hands the host an error message of its label, repeated as often as its interval says.
// Built twice, as "probe" and "probe2", to show that two plug-ins keep their own SDK state.
#include "nuvutil/commands.hpp"
#include "nuvutil/entry_barrier.hpp"
#include "nuvutil/registrar.hpp"

#include <cstring>
#include <string>

#ifndef PROBE_NAME
#define PROBE_NAME "probe"
#endif

namespace {

nuvutil::parameter_slot user_data, label, visible, interval, speed, mode;

struct probe {
    int fields = 0;
};

probe* instance_in(void* block) {
    return user_data.read<probe*>(block);
}

void report(const char* what) {
    _api__gui_send_error_msg((std::string(PROBE_NAME ": ") + what).c_str());
}

}  // namespace

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int PLUGIN_INIT() {
    return nuvutil::entry_barrier(
        0,
        [] {
            nuvutil::parameter_registrar r;
            koRegisterPlugin(PROBE_NAME);
            koRegisterPluginType(2);
            koRegisterPluginFolder("Feed");
            r.register_user_data(user_data);
            r.register_string(label, "label", "Label", "count", 8, 64, "", false);
            r.register_bool(visible, "visible", "Visible", 1, false);
            r.register_int(interval, "interval", "Interval", 5, 1, 100, true);
            r.register_float(speed, "speed", "Speed", 1.5f, -3.4028235e38f, 3.4028235e38f, false);
            static const char* const choices[] = {"Hide", "Show", nullptr};
            r.register_radio(mode, "mode", "Mode", 1, choices, false);
            koRegisterPushButton("fail", "Fail", 1);
            koRegisterPushButton("say", "Say", 3);
            return koRegisterInfoText("info", "probe\nA test plug-in.");
        },
        report);
}

PROBE_EXPORT void* PLUGIN_INIT_FUNCTION(void* block) {
    return nuvutil::entry_barrier<void*>(
        nullptr,
        [block]() -> void* {
            probe* p = new probe;
            std::memcpy(user_data.address_in(block), &p, sizeof p);
            return block;
        },
        report);
}

PROBE_EXPORT int PLUGIN_CHANGED_CALLBACK(void*, int) {
    return 1;
}

PROBE_EXPORT int PLUGIN_EXEC_PER_FIELD(void* block) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            probe* p = instance_in(block);
            if (!p) return 0;
            ++p->fields;
            std::string text = std::string(label.text_in(block)) + " " + std::to_string(p->fields);
            nuvutil::set_text(text.c_str(), nuvutil::container::own());
            nuvutil::container::own().set_active(visible.int_in(block));
            return 1;
        },
        report);
}

PROBE_EXPORT int PLUGIN_EXEC_ACTION(void* block, int id) {
    return nuvutil::entry_barrier(
        0,
        [block, id] {
            if (id == 2) {
                nuvutil::set_text(nuvutil::to_host_text(label.text_in(block)).c_str(), nuvutil::container::own());
                return 1;
            }
            if (id == 3) {
                std::string said;
                for (int i = 0; i < interval.int_in(block); ++i) said += label.text_in(block);
                report(said.c_str());
                return 1;
            }
            if (id != 1) return 0;
            nuvutil::send_command(nuvutil::own_container_ref() + "*ACTIVE SET " + std::to_string(mode.int_in(block)));
            nuvutil::container child = nuvutil::container::own();
            child.level_down();
            nuvutil::get_name(child);  // throws for a nameless child
            return 1;
        },
        report);
}

PROBE_EXPORT int PLUGIN_GUI_STATUS(void* block) {
    return koSendGuiParameterShow("speed", mode.int_in(block));
}

// A unit square of one mesh, scaled by the speed parameter.
PROBE_EXPORT int PLUGIN_NEW_GEOM(void* block) {
    float side = speed.float_in(block);
    koNewGeom("probe_area", 2, 0, 0, 0);
    koNewMesh(1);
    koVertex(0, 0, 0);
    koVertex(side, 0, 0);
    koVertex(side, side, 0);
    koVertex(0, side, 0);
    return koEndGeom();
}

PROBE_EXPORT int PLUGIN_CLEANUP_FUNCTION(void* block) {
    delete instance_in(block);
    probe* none = nullptr;
    std::memcpy(user_data.address_in(block), &none, sizeof none);
    return 1;
}
