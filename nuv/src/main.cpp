// nuv: runs plug-ins in the host stand-in from a script (see README.md): builds the scene it
// describes, loads plug-in libraries, creates instances, sets parameters, presses buttons,
// steps fields (as fast as it can, or paced at a field rate), and prints the scene and the
// record of what the plug-ins asked of the host, or writes the scene as SVG pictures.
#include "soul/os/field_pacer.hpp"
#include "soul/os/one_line.hpp"
#include "nuv/host.h"
#include "nuv/scene_picture.hpp"
#include "nuv/stand_in.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char usage_text[] =
    "Usage: nuv [--paced] [--rate N] SCRIPT [PLUGIN_LIBRARY...]\n"
    "Loads the plug-in libraries into the renderer host stand-in and runs the script's lines\n"
    "(--help lists them; nuv/README.md says what each does).\n"
    "  --paced   run fields at the field rate, 50 a second, as a renderer does (without it,\n"
    "            fields run as fast as they can)\n"
    "  --rate N  run fields at N a second (0.1 to 10000; implies --paced)\n"
    "  --help    show this text\n";

const double field_rate = 50;

struct options {
    double rate = 0;  // fields a second; 0 runs them as fast as they can
    std::string script;
    std::vector<std::string> libraries;
    bool help = false;
};

// Options come before the script; what follows it are plug-in libraries. False (after saying
// why) when the command line is wrong.
bool parse_options(int argc, char** argv, options& chosen) {
    int i = 1;
    for (; i < argc && std::string(argv[i]).compare(0, 2, "--") == 0; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            chosen.help = true;
            return true;
        } else if (option == "--paced") {
            if (chosen.rate == 0) chosen.rate = field_rate;
        } else if (option == "--rate") {
            char* end = nullptr;
            const char* value = i + 1 < argc ? argv[++i] : "";
            chosen.rate = std::strtod(value, &end);
            if (*value == '\0' || *end != '\0' || !(chosen.rate >= 0.1 && chosen.rate <= 10000)) {
                std::cerr << "nuv: --rate takes a number of fields a second from 0.1 to 10000, not '" << value << "'\n";
                return false;
            }
        } else {
            std::cerr << "nuv: unknown option '" << option << "'\n";
            return false;
        }
    }
    if (i == argc) {
        std::cerr << "nuv: no script given\n";
        return false;
    }
    chosen.script = argv[i];
    chosen.libraries.assign(argv + i + 1, argv + argc);
    return true;
}

// The host's messages on the error stream as they come, as a renderer's console shows its log:
// one line each, after its kind as the record names it ("error: ", "console: "). A message may
// carry an element's names, which come from the service's clients: the line end it ends with is
// dropped, and every other control byte is written as \n, \r or \xNN, so that a message
// stays one line and cannot drive the terminal. Bytes from 0x80 up stand as they are, so that
// names in UTF-8 read as they were given. Of a message longer than shown_message_bytes, its
// first bytes and its length: one element's names cannot flood the console.
const std::size_t shown_message_bytes = 1024;

void show_message(const char* kind, std::string const& text) {
    static const char digits[] = "0123456789abcdef";
    std::string line = std::string(kind) + ": ";
    const std::string body = soul::one_line(text);
    for (char c : body.substr(0, shown_message_bytes)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (byte < 0x20 || byte == 0x7f)
            line += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xf];
        else
            line += c;
    }
    if (body.size() > shown_message_bytes) line += "... (" + std::to_string(body.size()) + " bytes)";
    // One write, so that a line never mixes with another thread's.
    std::cerr << line + "\n";
}

// A whole number from the script, within limits.
std::optional<long> count_in(std::string const& text, long least, long most) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < least || value > most) return std::nullopt;
    return value;
}

int type_code(std::string const& name) {
    static const std::map<std::string, int> codes = {{"float", NUV_FLOAT},   {"int", NUV_INT},     {"bool", NUV_BOOL},
                                                     {"color", NUV_COLOR},   {"radio", NUV_RADIO}, {"file", NUV_FILE},
                                                     {"string", NUV_STRING}, {"data", NUV_DATA}};
    auto it = codes.find(name);
    return it == codes.end() ? 0 : it->second;
}

std::string trimmed(std::string const& s) {
    std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The rest of the line after the first word, without the separating blanks.
std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

struct runner;

// One script line as its handler sees it: its first word, the words after it, its depth (two
// blanks of indentation a level) and the container it belongs to (-1 when none).
struct script_line {
    std::string word;
    std::istringstream& in;
    std::size_t depth;
    int container;
};

// A kind of script line: its first word, its handler, whether it belongs to a container, and its
// forms as nuv/README.md lists them (the --help text prints them; a test holds the two alike).
struct line_kind {
    const char* name;
    bool (runner::*handle)(script_line&);
    bool in_container;
    std::vector<const char*> forms;
};

std::vector<line_kind> const& line_kinds();

struct runner {
    std::vector<int> containers;  // the open container at each depth
    int scene = -1;
    std::map<std::string, int> instances;
    int line_number = 0;
    std::unique_ptr<soul::field_pacer> pacer;  // none: fields run as fast as they can
    nuvhost::picture_options picture;          // how snapshots draw the scene

    void run_field() {
        if (pacer) pacer->next_field();
        nuvhost::step_fields(1);
    }

    static bool showing(std::string const& text) {
        for (nuvhost::shown_shape const& shape : nuvhost::shown_shapes())
            if (shape.text == text) return true;
        return false;
    }

    bool scene_line(script_line& l) {
        scene = nuvhost::add_scene(rest_of(l.in));
        containers.clear();
        return true;
    }

    bool container_line(script_line& l) {
        std::string name = rest_of(l.in);
        int parent = l.depth == 0 ? scene : owner(l.depth);
        if (parent < 0) return fail("container outside a scene or container");
        int c = nuvhost::add_container(parent, name == "-" ? "" : name);
        if (name == "-") nuvhost::make_nameless(c);
        containers.resize(l.depth);
        containers.push_back(c);
        return true;
    }

    bool builtin(script_line& l) {
        std::string plugin, field;
        l.in >> plugin;
        std::vector<nuvhost::field_info> fields;
        while (l.in >> field) {  // name:type[:length]
            nuvhost::field_info f;
            std::istringstream parts(field);
            std::string type, length;
            std::getline(parts, f.name, ':');
            std::getline(parts, type, ':');
            std::getline(parts, length, ':');
            f.data_type = type_code(type);
            f.string_length = length.empty() ? 0 : std::stoi(length);
            if (!f.data_type) return fail("unknown field type " + type);
            fields.push_back(f);
        }
        nuvhost::define_builtin(plugin, fields);
        return true;
    }

    bool text_line(script_line& l) {
        int g = nuvhost::add_geometry(l.container, "Text");
        nuvhost::set_text_field(g, "text", rest_of(l.in));
        return true;
    }

    bool function_line(script_line& l) {
        std::string plugin;
        l.in >> plugin;
        if (nuvhost::add_function(l.container, plugin) < 0) return fail("unknown plug-in " + plugin);
        return true;
    }

    bool active_line(script_line& l) {
        int active = 1;
        l.in >> active;
        _api__container_set_active(l.container, active);
        return true;
    }

    // position X Y Z, scaling X Y Z.
    bool transformation(script_line& l) {
        float x = 0, y = 0, z = 0;
        if (!(l.in >> x >> y >> z)) return fail(l.word + " needs three numbers");
        if (l.word == "position")
            _api__set_position(_api__get_objectid_from_id(l.container, "TRANSFORMATION*POSITION", 3), x, y, z);
        else
            _api__set_scaling(_api__get_objectid_from_id(l.container, "TRANSFORMATION*SCALING", 5), x, y, z);
        return true;
    }

    bool box_line(script_line& l) {
        float box[6];
        for (float& v : box)
            if (!(l.in >> v)) return fail("box needs six numbers: min x y z, max x y z");
        nuvhost::set_bounding_box(l.container, box);
        return true;
    }

    // clip: the container's own shape (its box) clips what it and the containers inside it show
    // in pictures.
    bool clip_line(script_line& l) {
        if (nuvhost::own_box_of(l.container).empty())
            return fail("clip needs the container's own shape: a box line before it (or a text)");
        picture.clipping.insert(l.container);
        return true;
    }

    // boxes 0|1: whether pictures draw the bounding box of each shape.
    bool boxes_line(script_line& l) {
        std::string value;
        l.in >> value;
        if (value != "0" && value != "1") return fail("boxes takes 0 or 1, not '" + value + "'");
        picture.boxes = value == "1";
        return true;
    }

    bool instance_line(script_line& l) {
        std::string name, plugin, assignment;
        l.in >> name >> plugin;
        std::map<std::string, std::string> parameters;
        while (l.in >> assignment) {
            std::size_t eq = assignment.find('=');
            if (eq == std::string::npos) return fail("parameter without '=': " + assignment);
            parameters[assignment.substr(0, eq)] = assignment.substr(eq + 1);
        }
        int h = nuvhost::create_instance(plugin, l.container, parameters);
        if (h < 0) return fail("cannot create an instance of " + plugin);
        instances[name] = h;
        return true;
    }

    bool load_line(script_line& l) { return load(rest_of(l.in)); }

    bool set(script_line& l) {
        std::string name, parameter;
        l.in >> name >> parameter;
        if (!nuvhost::set_parameter(instance(name), parameter, rest_of(l.in))) return fail("cannot set " + parameter);
        return true;
    }

    bool press(script_line& l) {
        std::string name;
        int id = 0;
        l.in >> name >> id;
        if (!nuvhost::press(instance(name), id)) return fail("cannot press a button of " + name);
        return true;
    }

    // gui NAME, geometry NAME, cleanup NAME: the instance's entry point of that name.
    bool entry_point(script_line& l) {
        std::string name;
        l.in >> name;
        int h = instance(name);
        bool done = l.word == "gui"        ? nuvhost::gui_status(h)
                    : l.word == "geometry" ? nuvhost::new_geometry(h)
                                           : nuvhost::cleanup(h);
        if (!done) return fail("cannot call " + l.word + " of " + name);
        return true;
    }

    // fields N [until TEXT]: with a text, the fields end early once a shown container holds it,
    // and the line fails when none does after N.
    bool fields(script_line& l) {
        std::string count_text, until;
        l.in >> count_text >> until;
        const std::optional<long> count = count_in(count_text.empty() ? "1" : count_text, 0, 100000000);
        if (!count) return fail("fields takes a number of fields, not '" + count_text + "'");
        if (until.empty()) {
            for (long i = 0; i < *count; ++i) run_field();
            return true;
        }
        const std::string text = rest_of(l.in);
        if (until != "until") return fail("fields N until TEXT: '" + until + "' is not 'until'");
        if (text.empty()) return fail("fields N until TEXT needs a text");
        for (long i = 0; !showing(text); ++i) {
            if (i == *count) return fail("'" + text + "' was not shown within " + count_text + " fields");
            run_field();
        }
        return true;
    }

    // wait MS: the script pauses; no field runs meanwhile. Paced fields keep their times: the
    // next one comes when it is due, or at once after a longer wait.
    bool wait(script_line& l) {
        std::string text;
        l.in >> text;
        const std::optional<long> milliseconds = count_in(text, 0, 3600000);
        if (!milliseconds) return fail("wait takes milliseconds, 0 to 3600000, not '" + text + "'");
        std::this_thread::sleep_for(std::chrono::milliseconds(*milliseconds));
        return true;
    }

    bool write_file(std::string const& path, std::string const& text) {
        std::error_code ignored;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return fail("cannot write " + path);
        return true;
    }

    // snapshot FILE: the scene now. snapshot FILE COUNT EVERY: COUNT pictures, EVERY fields
    // apart, the first one now; the run of '#' in FILE becomes the picture's number, and
    // "sheet" names the contact sheet that holds them all. The pictures of a sequence share the
    // frame that holds them all.
    bool snapshot(script_line& l) {
        std::string file, count_text, every_text;
        l.in >> file >> count_text >> every_text;
        if (file.empty()) return fail("snapshot needs a file name");
        if (count_text.empty()) {
            const nuvhost::scene_picture taken = nuvhost::take_picture(picture);
            return write_file(file, nuvhost::svg_document(taken, taken.area, picture));
        }
        const std::optional<long> count = count_in(count_text, 1, 100000), every = count_in(every_text, 1, 100000);
        if (!count || !every) return fail("snapshot FILE COUNT EVERY takes a count and a number of fields");
        const std::size_t hashes = file.find('#');
        if (hashes == std::string::npos)
            return fail("snapshot FILE COUNT EVERY: FILE needs a run of '#' for the number");
        const std::size_t width = file.find_first_not_of('#', hashes) == std::string::npos
                                      ? file.size() - hashes
                                      : file.find_first_not_of('#', hashes) - hashes;
        std::vector<nuvhost::scene_picture> pictures;
        nuvhost::picture_area frame;
        for (long i = 0; i < *count; ++i) {
            if (i > 0)
                for (long f = 0; f < *every; ++f) run_field();
            pictures.push_back(nuvhost::take_picture(picture));
            frame.add(pictures.back().area);
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            std::string number = std::to_string(i + 1);
            if (number.size() < width) number.insert(0, width - number.size(), '0');
            if (!write_file(file.substr(0, hashes) + number + file.substr(hashes + width),
                            nuvhost::svg_document(pictures[i], frame, picture)))
                return false;
        }
        return write_file(file.substr(0, hashes) + "sheet" + file.substr(hashes + width),
                          nuvhost::contact_sheet(pictures, frame, picture));
    }

    bool reply_line(script_line& l) {
        std::string command, reply;
        std::getline(l.in >> std::ws, command, '|');
        std::getline(l.in, reply);
        nuvhost::set_reply(trimmed(command), trimmed(reply));
        return true;
    }

    bool on_air(script_line& l) {
        int on = 1;
        l.in >> on;
        nuvhost::set_on_air(on != 0);
        return true;
    }

    bool retrace(script_line& l) {
        int value = 0;
        l.in >> value;
        nuvhost::set_retrace_counter(value);
        return true;
    }

    bool print(script_line&) {
        std::cout << nuvhost::print_scene();
        return true;
    }

    bool record(script_line&) {
        std::cout << nuvhost::print_record();
        return true;
    }

    bool fail(std::string const& why) {
        std::cerr << "nuv: line " << line_number << ": " << why << "\n";
        return false;
    }

    int instance(std::string const& name) {
        auto it = instances.find(name);
        return it == instances.end() ? -1 : it->second;
    }

    // The container that a line at this depth belongs to.
    int owner(std::size_t depth) { return depth == 0 || depth > containers.size() ? -1 : containers[depth - 1]; }

    bool line(std::string const& text) {
        std::size_t indent = text.find_first_not_of(' ');
        if (indent == std::string::npos || text[indent] == '#') return true;
        std::size_t depth = indent / 2;
        std::istringstream in(text.substr(indent));
        std::string word;
        in >> word;
        for (line_kind const& kind : line_kinds()) {
            if (word != kind.name) continue;
            script_line l{word, in, depth, -1};
            if (kind.in_container) {
                l.container = owner(depth);
                if (l.container < 0) return fail(word + " outside a container");
            }
            return (this->*kind.handle)(l);
        }
        std::string names;
        for (line_kind const& kind : line_kinds()) names += std::string(names.empty() ? "" : ", ") + kind.name;
        return fail("unknown command " + word + " (a line starts with one of: " + names + ")");
    }

    bool load(std::string const& path) {
        std::string error;
        std::string name = nuvhost::load_plugin(path, &error);
        if (name.empty()) return fail("cannot load " + path + ": " + error);
        std::cout << "loaded " << name << "\n";
        return true;
    }
};

// The script's lines, in the order nuv/README.md lists them.
std::vector<line_kind> const& line_kinds() {
    static const std::vector<line_kind> kinds = {
        {"scene", &runner::scene_line, false, {"scene NAME"}},
        {"container", &runner::container_line, false, {"container NAME"}},
        {"builtin", &runner::builtin, false, {"builtin PLUGIN FIELD:TYPE[:LENGTH]..."}},
        {"text", &runner::text_line, true, {"text TEXT"}},
        {"function", &runner::function_line, true, {"function PLUGIN"}},
        {"active", &runner::active_line, true, {"active 0|1"}},
        {"position", &runner::transformation, true, {"position X Y Z"}},
        {"scaling", &runner::transformation, true, {"scaling X Y Z"}},
        {"box", &runner::box_line, true, {"box MINX MINY MINZ MAXX MAXY MAXZ"}},
        {"clip", &runner::clip_line, true, {"clip"}},
        {"instance", &runner::instance_line, true, {"instance NAME PLUGIN [PARAM=VALUE]..."}},
        {"load", &runner::load_line, false, {"load PATH"}},
        {"set", &runner::set, false, {"set NAME PARAM VALUE"}},
        {"press", &runner::press, false, {"press NAME ID"}},
        {"gui", &runner::entry_point, false, {"gui NAME"}},
        {"geometry", &runner::entry_point, false, {"geometry NAME"}},
        {"cleanup", &runner::entry_point, false, {"cleanup NAME"}},
        {"fields", &runner::fields, false, {"fields N", "fields N until TEXT"}},
        {"wait", &runner::wait, false, {"wait MS"}},
        {"snapshot", &runner::snapshot, false, {"snapshot FILE", "snapshot FILE COUNT EVERY"}},
        {"boxes", &runner::boxes_line, false, {"boxes 0|1"}},
        {"reply", &runner::reply_line, false, {"reply COMMAND | REPLY"}},
        {"on-air", &runner::on_air, false, {"on-air 0|1"}},
        {"retrace", &runner::retrace, false, {"retrace N"}},
        {"print", &runner::print, false, {"print"}},
        {"record", &runner::record, false, {"record"}},
    };
    return kinds;
}

// The usage with the forms of every script line, for --help.
std::string usage() {
    std::string text = usage_text;
    text += "Script lines:\n";
    for (line_kind const& kind : line_kinds())
        for (const char* form : kind.forms) text += std::string("  ") + form + "\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    options chosen;
    if (!parse_options(argc, argv, chosen)) {
        std::cerr << usage_text;
        return 2;
    }
    if (chosen.help) {
        std::cout << usage();
        return 0;
    }
    std::ifstream script(chosen.script);
    if (!script) {
        std::cerr << "nuv: cannot open " << chosen.script << "\n";
        return 1;
    }
    nuvhost::watch_messages(show_message);
    runner run;
    if (chosen.rate > 0) run.pacer.reset(new soul::field_pacer(chosen.rate));
    for (std::string const& library : chosen.libraries)
        if (!run.load(library)) return 1;
    std::string text;
    bool ok = true;
    while (ok && std::getline(script, text)) {
        ++run.line_number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        ok = run.line(text);
    }
    nuvhost::reset();
    return ok ? 0 : 1;
}
