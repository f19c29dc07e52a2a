// The host interface by hand: the editor (error messages, open containers, commands) and the
// host's state (on air, commands and their replies, the retrace counter, unproject, viewports,
// scenes, events, the foreground image, imported images).
// Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"
#include "messages.hpp"
#include "scene_tree.hpp"
#include "value_store.hpp"

using namespace nuvhost;

namespace nuvhost::hand {

int _api__gui_send_error_msg(const char* text) {
    host().rec.errors.push_back(text_or(text));
    tell_message("error", host().rec.errors.back());
    return 1;
}

int _api__gui_container_set_open(int container, int open) {
    object* c = find(container, kind::container);
    if (!c) return 0;
    host().rec.editor.push_back("open " + std::to_string(container) + " " + std::to_string(open));
    write_values(*c, "gui_open", {number_value(open)});
    return 1;
}

int _api__gui_container_get_open(int container, int* open) {
    object* c = find(container, kind::container);
    if (!c || !open) return 0;
    *open = static_cast<int>(value_of(*c, "gui_open", 0));
    return 1;
}

int _api__gui_editor_command(const char* command) {
    if (!command) return 0;
    host().rec.editor.push_back("command " + std::string(command));
    return 1;
}

int _api__kolvane_get_is_on_air(unsigned char* on_air) {
    if (!on_air) return 0;
    *on_air = host().on_air ? 1 : 0;
    return 1;
}

int _api__kolvane_send_command(const char* command, const char** reply) {
    std::string text = text_or(command);
    host().rec.commands.push_back(text);
    if (failing("_api__kolvane_send_command")) {
        host().last_error = text;
        return 0;
    }
    host().last_error.clear();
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

int _api__kolvane_get_last_answer(const char** answer) {
    if (!answer) return 0;
    *answer = host().last_reply.c_str();
    return 1;
}

// The last command the host could not carry out; "" when every command went through.
int _api__kolvane_get_last_error(const char** error) {
    if (!error) return 0;
    *error = host().last_error.c_str();
    return 1;
}

int _api__kolvane_get_viewport_count(int* count) {
    if (!count) return 0;
    *count = 4;
    return 1;
}

// Viewports are numbers: the index itself, 0 to 3.
int _api__kolvane_get_viewport(int index, int* viewport) {
    if (!viewport) return 0;
    *viewport = viewport_object(index) ? index : -1;
    return *viewport >= 0;
}

// -999 in place of an image takes the foreground image away.
int _api__kolvane_set_foreground_image(int image) {
    if (image != -999 && !live(image, kind::image)) return 0;
    write_values(host().host_values, "kolvane_foreground_image", {number_value(image == -999 ? -1 : image)});
    return 1;
}

int _api__kolvane_post_event(const char* event) {
    if (!event) return 0;
    host().rec.editor.push_back("event " + std::string(event));
    write_values(host().host_values, "kolvane_last_event", {text_value(event)});
    return 1;
}

int _api__kolvane_get_last_event(const char** event) {
    if (!event) return 0;
    *event = text_at(read_values(host().host_values, "kolvane_last_event", {}), 0);
    return 1;
}

// The scene shown in a viewport (0 to 3); before one is set, the first scene.
int _api__kolvane_get_scene(int viewport, int* scene) {
    object* v = viewport_object(viewport);
    if (!v || !scene) return 0;
    *scene = live_handle(value_of(*v, "kolvane_scene", host().objects.first_live(kind::scene)), kind::scene);
    return *scene >= 0;
}

// -999 in place of a scene clears the viewport.
int _api__kolvane_set_scene_by_id(int viewport, int scene) {
    object* v = viewport_object(viewport);
    if (!v || (scene != -999 && !live(scene, kind::scene))) return 0;
    write_values(*v, "kolvane_scene", {number_value(scene == -999 ? -1 : scene)});
    return 1;
}

// The loaded scene of that name (the stand-in's scenes are all loaded).
int _api__kolvane_load_scene(const char* name, int* scene) {
    if (scene) *scene = -1;
    if (!name || !scene) return 0;
    for (int s : host().objects.live(kind::scene))
        if (host().objects.at(s).name == name) *scene = s;
    return *scene >= 0;
}

int _api__kolvane_unload_scene_by_id(int scene) {
    object* s = find(scene, kind::scene);
    if (!s) return 0;
    std::vector<int> top = s->children;
    for (int c : top) kill(c);
    host().objects.retire(s->stage);
    host().objects.retire(s->camera);
    host().objects.retire(s->light);
    host().objects.retire(scene);
    return 1;
}

int _api__kolvane_import_image(const char* path, int* image) {
    if (image) *image = -1;
    if (!path || !image) return 0;
    *image = make(kind::image);
    write_values(host().objects.at(*image), "image_location", {text_value(path)});
    return 1;
}

}  // namespace nuvhost::hand
