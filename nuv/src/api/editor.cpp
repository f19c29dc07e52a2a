// The host interface: the editor (error messages, open containers) and the host's state as
// plug-ins read it (on air, commands and their replies, the retrace counter, unproject).
// Host thread only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"

using namespace nuvhost;

extern "C" {

int _api__gui_send_error_msg(const char* text) {
    host().rec.errors.push_back(text_or(text));
    return 1;
}

int _api__gui_container_set_open(int container, int open) {
    host().rec.editor.push_back("open " + std::to_string(container) + " " + std::to_string(open));
    return find(container, kind::container) != nullptr;
}

int _api__kolvane_get_is_on_air(unsigned char* on_air) {
    if (!on_air) return 0;
    *on_air = host().on_air ? 1 : 0;
    return 1;
}

int _api__kolvane_send_command(const char* command, const char** reply) {
    std::string text = text_or(command);
    host().rec.commands.push_back(text);
    if (failing("_api__kolvane_send_command")) return 0;
    bool asks = text.compare(0, 2, "1 ") == 0 || (host().answer_ff && text.compare(0, 2, "0 ") == 0);
    auto it = host().replies.find(text);
    if (reply && asks && it != host().replies.end()) {
        host().last_reply = it->second;
        *reply = host().last_reply.c_str();
    }
    return 1;
}

int _api__kolvane_get_retrace_counter(int* counter) {
    if (!counter) return 0;
    *counter = host().retrace;
    return 1;
}

int _api__kolvane_unproject(int mode, int container, float x, float y, float* ox, float* oy, float* oz) {
    journal("unproject " + std::to_string(mode) + " " + std::to_string(container) + " " + number(x) + " " + number(y));
    if (ox) *ox = host().unproject_xyz[0];
    if (oy) *oy = host().unproject_xyz[1];
    if (oz) *oz = host().unproject_xyz[2];
    return host().unproject_result;
}

}  // extern "C"
