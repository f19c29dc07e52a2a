// The controlling side of the renderer host stand-in: builds the in-memory scene, loads plug-in
// libraries, creates their instances, drives their entry points and keeps the record of what
// the plug-ins asked of the host. One host per process (the C interface has no context
// argument); tests call reset() between cases. Host thread only, like the C interface.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nuvhost {

// A field of a plug-in as the host reports it to _api__set_plugin_parameter.
struct field_info {
    std::string name;
    int data_type = 0;
    int byte_offset = 0;
    int string_length = 0;
    int extra_info = 0;
};

// A parameter registered by a loaded plug-in in PLUGIN_INIT.
struct registered_parameter {
    std::string kind;  // "string", "bool", "int", "float", "radio"
    std::string name, label, default_text, charset;
    int a = 0, b = 0;        // string: the two integers; int: min, max
    float min = 0, max = 0;  // float limits
    std::vector<std::string> choices;
    bool hidden = false;
    int byte_offset = 0;
};

struct push_button {
    std::string name, label;
    int id = 0;
};

struct geometry_record {
    std::string name;
    std::vector<int> arguments;
    std::vector<int> meshes;
    std::vector<std::vector<float>> vertices;  // x, y, z each
    bool ended = false;
};

// What a loaded or built-in plug-in is: its registration and its field table.
struct plugin_class {
    std::string name;
    int type = 0;
    std::string folder;
    int user_data_size = 0;
    std::vector<registered_parameter> parameters;
    std::vector<push_button> buttons;
    std::map<std::string, std::string> info;
    int use_lod = -1;
    std::vector<field_info> fields;
    int block_size = 0;  // bytes
    void* library = nullptr;
};

// Everything the plug-ins did that tests and the nuv program read back.
struct record {
    std::vector<std::string> journal;   // registration and other host calls, one text each
    std::vector<std::string> commands;  // texts given to _api__kolvane_send_command
    std::vector<std::string> errors;    // _api__gui_send_error_msg
    std::vector<std::string> editor;    // editor calls ("open 12 0", "show name 1")
    std::vector<geometry_record> geometries;
    std::vector<std::string> dispatches;  // "function op argument"
    // The lookups by property and type code: "local GEOM 50", "path $A GEOM 50", "from_id 12
    // GEOM 50", "global A  2", "scene SCENE 0", "camera -1 RENDERCAMERA 62", "light LIGHT 12",
    // "clipper 0 CLIPPER 95".
    std::vector<std::string> lookups;
    int redraws = 0;
};

// Builds the scene and the built-in plug-ins.
int add_scene(std::string const& name);
// Adds a container as the last child of parent (a container) or, when parent is a scene, as its
// last top-level container. -1 when parent is neither.
int add_container(int parent, std::string const& name);
void make_nameless(int container);
// The box of the container's own shape (min x, y, z, max x, y, z), in place of what its geometry
// would give; copies of the container keep it. _api__container_get_bounding_box gives the
// container's whole content: this box, or the box of its "Text" geometry's text, together with
// the boxes of its active children, each scaled by the child's scaling and moved by its position.
void set_bounding_box(int container, float const box[6]);
// A "Text" geometry's box: text_advance per character (UTF-8 code point) of its longest line
// along x; the first line from y = 0 up to text_line_height, each further line one line lower.
constexpr float text_advance = 10;
constexpr float text_line_height = 20;
// Defines a plug-in the host itself offers ("Text" with its STRING field "text" of 256 characters
// exists from the start); fields are laid out one slot each after the user-data slot.
void define_builtin(std::string const& plugin, std::vector<field_info> fields);
// Gives the container a geometry or a function of a built-in or loaded plug-in; returns the
// geometry or function handle, -1 when no such plug-in is known.
int add_geometry(int container, std::string const& plugin);
int add_function(int container, std::string const& plugin);
int add_scene_function(int scene, std::string const& plugin);
int add_director(int scene, std::string const& name);
void add_pool(std::string const& name, int number);
int add_clock(double seconds);
double clock_time(int clock);
int add_keyframe(int type_code);
// A new live object of the kind named as the host's table names kinds ("light", "georef",
// "container", ...): a container is a top-level one of the first scene (made when there is
// none), a geometry or function a "Text" one on a new container; 0 for "viewport" (viewports are
// the numbers 0 to 3); -1 for a name that is no kind.
int add_object(std::string const& kind_name);
void give_projector(int container, bool projector, bool projection_target);
int projector_mask(int container);
float projector_fov(int container);
void set_projector_values(int container, int mask, float fov);

// Reads the scene back.
std::string name_of(int container);
bool is_active(int container);
std::vector<int> children_of(int container_or_scene);
int parent_of(int container);
int geometry_of(int container);
std::vector<int> functions_of(int container);
std::string text_field(int geometry_or_function, std::string const& field);
void set_text_field(int geometry_or_function, std::string const& field, std::string const& text);
int int_field(int geometry_or_function, std::string const& field);
float float_field(int geometry_or_function, std::string const& field);
void set_int_field(int geometry_or_function, std::string const& field, int value);
std::vector<float> position_of(int container);
std::vector<float> scaling_of(int container);
// The box of the container's own shape (min x, y, z, max x, y, z, in its own coordinates): the
// box given to it, else its "Text" geometry's box; empty when it draws nothing of its own.
std::vector<float> own_box_of(int container);
std::vector<int> scenes();
int retrace_counter();
// The whole scene as indented text: one line per container with its name, active flag,
// geometry, functions and their fields.
std::string print_scene();
std::string print_record();

// Plug-in libraries. load_plugin opens the library (dlopen, RTLD_NOW | RTLD_LOCAL), calls
// PLUGIN_INIT once and returns its class name ("" with the reason in *error on failure).
std::string load_plugin(std::string const& path, std::string* error);
plugin_class const* find_class(std::string const& plugin);
// Creates an instance on the container (type 1 as its geometry, type 2 as a function), sets the
// given parameters first and calls PLUGIN_INIT_FUNCTION. Returns the geometry or function
// handle, -1 on failure.
int create_instance(std::string const& plugin, int container,
                    std::map<std::string, std::string> const& parameters = {});
// Writes a parameter (from text) and calls PLUGIN_CHANGED_CALLBACK with its index.
bool set_parameter(int instance, std::string const& name, std::string const& value);
void* block_of(int instance);
bool press(int instance, int id);
bool gui_status(int instance);
bool new_geometry(int instance);
// One field: the retrace counter advances by one, every running clock's time by a field (1/50 s)
// and every instance's PLUGIN_EXEC_PER_FIELD runs.
void step_fields(int count);
bool cleanup(int instance);

// Host state the tests control.
void set_retrace_counter(int value);
void set_on_air(bool on_air);
// Reply to a command text ("1 MAIN*CONFIGURATION*FONT_CODE GET"); fire-and-forget commands are
// answered only when answer_fire_and_forget is set.
void set_reply(std::string const& command, std::string const& reply);
void answer_fire_and_forget(bool answer);
void set_unproject_result(int result, float x, float y, float z);
// Makes the named host function fail (return 0 or -1) until reset.
void fail(std::string const& function);
// The plug-in instance whose entry point is running, -1 outside.
int current_instance();
void set_current_instance(int instance);

record& the_record();
// How often the host function of that name was called since the last reset (0 for a name that
// is none), and all calls together.
unsigned calls_of(std::string const& function);
unsigned total_calls();
// Everything the host keeps, as text: every object with its kind, links, values and parts, the
// host's and the render context's values, the viewports and the record. Two texts are equal
// exactly when nothing changed between them.
std::string state_text();
// What was written to the host's console (nuvConsoleWrite) since the last reset; any thread.
std::string console_text();
// Receives the host's messages as they come, as a renderer's console shows its log; the record
// keeps them all the same. Kind "error": an error message a plug-in gave the host, on the host
// thread. Kind "console": a line written to the host's console, without its line end, on the
// thread that ended it (a last line without one at reset()). One call at a time; any thread.
using message_watcher = void (*)(const char* kind, std::string const& text);
// Installs the watcher (nullptr for none, the default); it stays across reset().
void watch_messages(message_watcher watcher);
// Unloads every library (cleaning up its instances first) and empties scene, record and state.
void reset();

}  // namespace nuvhost
