/*
 * Turns plugin requests into text commands for the host and sends them all through one routine.
 * Commands are prefixed "0 " and their reply is dropped; queries are prefixed "1 " and their reply
 * string is returned. Objects are named in commands as "#id" references or "$"-joined name paths.
 * Tree helpers step down once and then along siblings, recursing for searches, rebuilds and dumps.
 * Text is converted between UTF-8 and Latin-1 only when the host's font code reads "DEFAULT"; that
 * code is cached at file level once the host returns it non-empty.
 */
#include "nuvutil/commands.hpp"

#include "nuv/host.h"

#include "soul/os/utf8.hpp"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace nuvutil {

namespace {

// This library's font code, asked of the host until it answers.
std::string cached_font_code;

// The descriptor through which set_text writes a "Text" geometry's text; bound at load.
plugin_parameter text_descriptor("Text", "text");

// Returns the host's reply as a string, or an empty string when the host leaves the reply pointer
// null.
std::string send(std::string const& text) {
    const char* reply = nullptr;
    _api__kolvane_send_command(text.c_str(), &reply);
    return reply ? reply : "";
}

// Visits the children of a container in order: down once, then along.
template <class F>
void for_each_child(container const& parent, F&& visit) {
    container child = parent;
    // The step happens on a copy, so the caller's container is not moved.
    child.level_down_2();
    for (; child.valid(); child.next()) visit(child);
}

// Depth-first and pre-order: c itself is tested before its children, and the loop stops at the
// first subtree that matches. out is written only on a match.
bool find_below(std::string const& name, container const& c, container& out) {
    if (has_function(c, name)) {
        out = c;
        return true;
    }
    bool found = false;
    container child = c;
    child.level_down_2();
    for (; child.valid() && !found; child.next()) found = find_below(name, child, out);
    return found;
}

std::string scene_object_name(std::string const& target) {
    std::string name = send("1 " + target + " GET_OBJECT");
    if (name.empty()) {
        std::clog << "Couldn't get scene name\n";
        // The literal "NOSCENE" stands in for a missing reply, so callers always get a non-empty
        // name.
        return "NOSCENE";
    }
    return name;
}

}  // namespace

// Commands go to the renderer while on air and to the editor otherwise; the scene-name helpers
// build their command paths on this target.
std::string command_target() {
    unsigned char on_air = 0;
    _api__kolvane_get_is_on_air(&on_air);
    return on_air ? "RENDERER" : "EDITOR*1";
}

// Drops the reply; query below uses the "1 " prefix and returns it.
void send_command(std::string const& command) {
    send("0 " + command);
}

std::string query(std::string const& command) {
    return send("1 " + command);
}

std::string get_property(std::string const& path) {
    return query(path + " GET");
}

void set_edited_object(std::string const& text) {
    send_command(own_scene_ref() + "*EDITED_OBJECT SET " + text);
}

// Sends one field_id GET per function plugin of c and of every descendant; the replies are not
// read here. The id list ends at the first -1 or after 100 entries.
void request_field_ids(container const& c) {
    int functions[100];
    if (c.get_function_plugins(functions, 100)) {
        for (int i = 0; i < 100 && functions[i] != -1; ++i) {
            const char* type = nullptr;
            function(functions[i]).get_type(type);
            send_command(object_ref(c) + "*FUNCTION*" + (type ? type : "") + "*field_id GET");
        }
    }
    for_each_child(c, [](container const& child) { request_field_ids(child); });
}

std::string deny_browse_suffix(bool flag) {
    return flag ? ":denybrowseup" : "";
}

// Words are counted from 1 and split on runs of spaces only; n below 1, or n past the last word,
// gives "". Example: for "  a bb c" and n = 2, the first pass ends at 'a', the second starts at
// index 4, and "bb" is returned.
std::string nth_word(std::string const& text, int n) {
    if (n < 1) return "";
    std::size_t start = 0, end = 0;
    for (int i = 0; i < n; ++i) {
        start = text.find_first_not_of(' ', end);
        if (start == std::string::npos) return "";
        end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
    }
    return text.substr(start, end - start);
}

std::string scene_name() {
    return scene_object_name(command_target());
}

std::string scene_name_in(std::string const& sub_target) {
    return scene_object_name(command_target() + "*" + sub_target);
}

// "USER_DEFINED" defers to the configured rate; any other output gives 60 when its name contains
// "NTSC" and 50 otherwise.
double field_rate() {
    std::string output = get_property("MAIN*CONFIGURATION*VIDEO*OUTPUT");
    if (output == "USER_DEFINED") return user_defined_field_rate();
    return output.find("NTSC") != std::string::npos ? 60 : 50;
}

double user_defined_field_rate() {
    // The rate is the third space-separated word of the setting. A missing word, or one that
    // strtod cannot consume to its end, yields 50; for example "59.94x" stops at 'x' and gives 50.
    std::string word = nth_word(get_property("MAIN*CONFIGURATION*VIDEO*USER_DEFINED"), 3);
    if (word.empty()) return 50;
    char* end = nullptr;
    double rate = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() ? rate : 50;
}

std::string font_code() {
    // An empty reply leaves the cache empty, so the host is asked again on the next call.
    if (cached_font_code.empty()) cached_font_code = get_property("MAIN*CONFIGURATION*FONT_CODE");
    return cached_font_code;
}

// Only the "DEFAULT" font code converts to Latin-1; any other code passes the text through
// unchanged, and from_host_text mirrors this.
std::string to_host_text(std::string const& utf8) {
    if (font_code() != "DEFAULT") return utf8;
    return to_latin1(utf8);
}

std::string to_latin1(std::string const& utf8) {
    const char* begin = utf8.data();
    // The buffer holds one byte per UTF-8 character, and the conversion is skipped when that count
    // is zero.
    std::string latin1(soul::utf8::length(begin, begin + utf8.size()), '\0');
    if (!latin1.empty()) soul::utf8::to_latin1(utf8.c_str(), &latin1[0], &latin1[0] + latin1.size(), '?');
    return latin1;
}

std::string from_host_text(std::string const& text) {
    if (font_code() != "DEFAULT") return text;
    const char* begin = text.data();
    // The buffer is sized to the UTF-8 byte count of the Latin-1 text, so each byte above 0x7F
    // gets room to grow.
    std::string utf8(soul::utf8::utf8_size_latin1(begin, begin + text.size()), '\0');
    if (!utf8.empty()) soul::utf8::from_latin1(begin, begin + text.size(), &utf8[0]);
    return utf8;
}

std::string object_ref(object const& o) {
    // A valid object is written as "#" plus its id, e.g. "#42"; an invalid one yields the literal
    // "[INVALID_OBJECT]" inside the command text.
    return o.valid() ? "#" + std::to_string(o.id()) : "[INVALID_OBJECT]";
}

std::string own_container_ref() {
    return object_ref(container::own());
}

std::string own_scene_ref() {
    return object_ref(scene::own());
}

std::string own_geometry_ref() {
    geometry g = geometry::of(container::own());
    return g.valid() ? object_ref(g) : "LOCAL_GEOM_INVALID";
}

std::string container_path(container const& c) {
    std::string path;
    // Climbs with level_up and prepends "$name" at each level, so the root comes first: b under a
    // gives "$a$b". get_name throws name_lookup_failure at any unnamed level.
    for (container at = c; at.valid(); at.level_up()) path = "$" + get_name(at) + path;
    return path;
}

std::string container_path() {
    return container_path(container::own());
}

// Gives the 1-based position among siblings, counted by stepping prev until invalid. For a third
// child, two valid steps back raise index from 1 to 3. An invalid container gives "0".
std::string sibling_index(container const& c) {
    if (!c.valid()) return "0";
    int index = 1;
    for (container at = c; at.prev(), at.valid();) ++index;
    return std::to_string(index);
}

std::string index_path(container const& c) {
    std::string path;
    // Climbs with level_up_2 and prepends each level's sibling index, joined by '/'. The second
    // child of the first top-level container gives "1/2".
    for (container at = c; at.valid(); at.level_up_2()) path = sibling_index(at) + (path.empty() ? "" : "/" + path);
    return path;
}

std::string index_path() {
    return index_path(container::own());
}

// Keeps the text up to the first '*' after the first '$' or '#', so "#12*GEOM" gives "#12". With
// no '*' after the marker the whole path is returned; with no marker the path is logged and ""
// returned.
std::string scene_part(std::string const& path) {
    std::size_t indicator = path.find_first_of("$#");
    if (indicator == std::string::npos) {
        std::clog << "No container indicator ($ or #) in " + path + "\n";
        return "";
    }
    std::size_t star = path.find('*', indicator);
    return star == std::string::npos ? path : path.substr(0, star);
}

std::string get_name(container const& c) {
    const char* name = nullptr;
    if (!c.get_name(name) || !name) throw name_lookup_failure();
    return name;
}

// Tries level_up first. If that leaves c invalid, c is restored and level_up_2's result is
// returned instead.
int go_up(container& c) {
    container saved = c;
    int result = c.level_up();
    if (c.valid()) return result;
    c = saved;
    return c.level_up_2();
}

bool find_container(std::string const& function_name, container const& root, container& out) {
    return root.valid() && find_below(function_name, root, out);
}

bool has_function(container const& c, std::string const& function_name) {
    function f;
    c.get_function(function_name.c_str(), f);
    return f.valid();
}

// Scans at most 16 function plugins of the own container for the one whose data pointer equals
// data_block. out is reset first, so every failure leaves it default. The scan stops silently at
// -1 or at an invalid plugin; only a full pass with no match logs.
void get_local_function(void* data_block, function& out) {
    out = function();
    container own = container::own();
    if (!own.valid()) return;
    int functions[16];
    if (!own.get_function_plugins(functions, 16)) return;
    for (int i = 0; i < 16; ++i) {
        if (functions[i] == -1) return;
        function candidate(functions[i]);
        if (!candidate.valid()) return;
        void* block = nullptr;
        candidate.get_dataptr(block);
        if (block == data_block) {
            out = candidate;
            return;
        }
    }
    std::clog << "get_local_function: not found\n";
}

// Returns 0 when there is no own container or no such function, otherwise the result of
// set_params. The descriptor keeps the text after the call.
int set_function_parameter(plugin_parameter& descriptor, std::string const& function_name, const char* text) {
    container own = container::own();
    if (!own.valid()) return 0;
    function f;
    own.get_function(function_name.c_str(), f);
    if (!f.valid()) {
        std::clog << function_name + " function not valid!\n";
        return 0;
    }
    descriptor.set_text(text);
    return f.set_params(descriptor);
}

// Uses the shared text_descriptor, so set_text and get_text share the text it last held. Nothing
// happens when c has no geometry.
void set_text(const char* text, container const& c) {
    geometry g = geometry::of(c);
    if (!g.valid()) return;
    text_descriptor.set_text(text);
    g.set_params(text_descriptor);
}

std::string get_text(container const& c) {
    geometry g = geometry::of(c);
    // A missing geometry, a failed read or null text gives "". The text is copied into the string
    // before another call can overwrite the descriptor.
    if (!g.valid() || !g.get_params(text_descriptor)) return "";
    const char* shown = text_descriptor.text();
    return shown ? shown : "";
}

void set_active_with_first_child(container const& c, bool flag) {
    if (!c.valid()) return;
    // c follows flag, but the child reached by level_down is set active regardless of flag.
    c.set_active(flag ? 1 : 0);
    container child = c;
    child.level_down();
    child.set_active(1);
}

// Adds the new container below the own container. On failure it returns false and leaves out
// untouched.
bool add_named_container(std::string const& name, container& out) {
    container added;
    container::own().add_below(added);
    if (!added.valid()) return false;
    added.set_name(name.c_str());
    out = added;
    return true;
}

void create_material(container const& c, material& out) {
    c.create_material("MATERIAL*");
    c.get_material(out);
}

// Rebuilds c's geometry, if it has one, before those of its descendants, in pre-order.
void rebuild_geometry_tree(container const& c) {
    geometry g = geometry::of(c);
    if (g.valid()) g.rebuild();
    for_each_child(c, [](container const& child) { rebuild_geometry_tree(child); });
}

void dump_tree(container const& c, std::string const& indent) {
    std::clog << indent + get_name(c) + "\n";
    // Each level down adds two spaces of indent.
    for_each_child(c, [&](container const& child) { dump_tree(child, indent + "  "); });
}

void dump_tree() {
    container top = container::own();
    // Keeps the last container that stayed valid while climbing with level_up, and dumps the whole
    // tree from there.
    for (container up = top; up.level_up(), up.valid();) top = up;
    dump_tree(top, "");
}

bool find_director(stage const& s, std::string const& name, director& out) {
    s.get_director(name.c_str(), out);
    return out.valid();
}

bool find_scene_director(std::string const& name, director& out) {
    stage s;
    scene::own().get_stage(s);
    // Looks the director up on the own scene's stage; an invalid stage gives false without a
    // lookup.
    return s.valid() && find_director(s, name, out);
}

int add_scene_director(scene const& s, std::string const& name) {
    stage st;
    s.get_stage(st);
    return st.add_director(name.c_str());
}

channel find_channel(function const& f, std::string const& name) {
    animation a;
    f.get_animation(a);
    channel c;
    if (a.valid()) a.get_channel(name.c_str(), c);
    return c;
}

// Throws runtime_error when either the animation or the new channel comes back invalid.
channel create_channel(function const& f, std::string const& name) {
    f.create_animation();
    animation a;
    f.get_animation(a);
    if (!a.valid()) throw std::runtime_error("create_animation error");
    channel c;
    a.add_channel(name.c_str(), c);
    if (!c.valid()) throw std::runtime_error("get_channel error");
    return c;
}

// Reuses an existing channel and creates one only when none is found.
channel get_channel(function const& f, std::string const& name) {
    channel c = find_channel(f, name);
    return c.valid() ? c : create_channel(f, name);
}

// Asks the host for max + 1 slots preset to -1, then copies at most max of them, stopping after
// the first -1 is copied. A full list can arrive without a -1, so loops over it must also stop at
// max, as request_field_ids and get_local_function do. A null list or a max below 1 returns 0
// without asking the host.
int container::get_function_plugins(int* list, int max) const {
    if (!list || max < 1) return 0;
    std::vector<int> filled(static_cast<std::size_t>(max) + 1, -1);
    if (!_api__container_get_function_plugins(handle_, filled.data(), max + 1)) return 0;
    for (int i = 0; i < max; ++i) {
        list[i] = filled[static_cast<std::size_t>(i)];
        if (list[i] == -1) break;
    }
    return 1;
}

}  // namespace nuvutil
