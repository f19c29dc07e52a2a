// The plug-in's side of the host's text command channel, scene configuration, textual object
// references and paths, and the lookups in the scene that several plug-ins share. Host thread
// only; the font-code cache is a plain static of each plug-in library.
#pragma once

#include "nuvutil/objects.hpp"
#include "nuvutil/plugin_parameter.hpp"

#include <exception>
#include <string>

namespace nuvutil {

// A container that the host gives no name.
struct name_lookup_failure : std::exception {};

// Commands and host state.
std::string command_target();
void send_command(std::string const& command);
std::string query(std::string const& command);
std::string get_property(std::string const& path);
void set_edited_object(std::string const& text);
void request_field_ids(container const& c);
std::string deny_browse_suffix(bool flag);
std::string nth_word(std::string const& text, int n);

// Scene and configuration.
std::string scene_name();
std::string scene_name_in(std::string const& sub_target);
double field_rate();
double user_defined_field_rate();
std::string font_code();
// Text to the host: Latin-1 when the host's font code is "DEFAULT" (code points above 255, and
// cut or malformed sequences, become "?"), else unchanged; and back.
std::string to_host_text(std::string const& utf8);
// The Latin-1 conversion of to_host_text, whatever the font code: for a caller that has looked
// at the font code already.
std::string to_latin1(std::string const& utf8);
std::string from_host_text(std::string const& text);

// References and paths.
std::string object_ref(object const& o);
std::string own_container_ref();
std::string own_scene_ref();
std::string own_geometry_ref();
std::string container_path(container const& c);
std::string container_path();
std::string sibling_index(container const& c);
std::string index_path(container const& c);
std::string index_path();
std::string scene_part(std::string const& path);

// Containers, functions, geometry.
std::string get_name(container const& c);
int go_up(container& c);
bool find_container(std::string const& function_name, container const& root, container& out);
bool has_function(container const& c, std::string const& function_name);
void get_local_function(void* data_block, function& out);
int set_function_parameter(plugin_parameter& descriptor, std::string const& function_name, const char* text);
// The text of c's geometry as a "Text" geometry holds it, cut to the field's length; "" when c
// has no geometry. get_text reads it back ("" as well when the host gives none).
void set_text(const char* text, container const& c);
std::string get_text(container const& c);
void set_active_with_first_child(container const& c, bool flag);
bool add_named_container(std::string const& name, container& out);
void create_material(container const& c, material& out);
void rebuild_geometry_tree(container const& c);
void dump_tree(container const& c, std::string const& indent);
void dump_tree();

// Directors.
bool find_director(stage const& s, std::string const& name, director& out);
bool find_scene_director(std::string const& name, director& out);
int add_scene_director(scene const& s, std::string const& name);

// Animation channels of a function.
channel find_channel(function const& f, std::string const& name);
// Throws std::runtime_error when the function gets no animation or the channel none.
channel create_channel(function const& f, std::string const& name);
channel get_channel(function const& f, std::string const& name);

}  // namespace nuvutil
