// nuv: runs plug-ins in the host stand-in from a script (see README.md): builds the scene it
// describes, loads plug-in libraries, creates instances, sets parameters, presses buttons,
// steps fields, and prints the scene and the record of what the plug-ins asked of the host.
#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "soul/program_usage.hpp"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

struct runner {
    std::vector<int> containers;  // the open container at each depth
    int scene = -1;
    std::map<std::string, int> instances;
    int line_number = 0;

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
        if (word == "scene") {
            scene = nuvhost::add_scene(rest_of(in));
            containers.clear();
        } else if (word == "container") {
            std::string name = rest_of(in);
            int parent = depth == 0 ? scene : owner(depth);
            if (parent < 0) return fail("container outside a scene or container");
            int c = nuvhost::add_container(parent, name == "-" ? "" : name);
            if (name == "-") nuvhost::make_nameless(c);
            containers.resize(depth);
            containers.push_back(c);
        } else if (word == "builtin") {
            std::string plugin, field;
            in >> plugin;
            std::vector<nuvhost::field_info> fields;
            while (in >> field) {  // name:type[:length]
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
        } else if (word == "text" || word == "function" || word == "active" || word == "position" ||
                   word == "scaling" || word == "box" || word == "instance") {
            int c = owner(depth);
            if (c < 0) return fail(word + " outside a container");
            if (word == "text") {
                int g = nuvhost::add_geometry(c, "Text");
                nuvhost::set_text_field(g, "text", rest_of(in));
            } else if (word == "function") {
                std::string plugin;
                in >> plugin;
                if (nuvhost::add_function(c, plugin) < 0) return fail("unknown plug-in " + plugin);
            } else if (word == "active") {
                int active = 1;
                in >> active;
                _api__container_set_active(c, active);
            } else if (word == "position" || word == "scaling") {
                float x = 0, y = 0, z = 0;
                if (!(in >> x >> y >> z)) return fail(word + " needs three numbers");
                if (word == "position")
                    _api__set_position(_api__get_objectid_from_id(c, "TRANSFORMATION*POSITION", 3), x, y, z);
                else
                    _api__set_scaling(_api__get_objectid_from_id(c, "TRANSFORMATION*SCALING", 5), x, y, z);
            } else if (word == "box") {
                float box[6];
                for (float& v : box)
                    if (!(in >> v)) return fail("box needs six numbers: min x y z, max x y z");
                nuvhost::set_bounding_box(c, box);
            } else {
                std::string name, plugin, assignment;
                in >> name >> plugin;
                std::map<std::string, std::string> parameters;
                while (in >> assignment) {
                    std::size_t eq = assignment.find('=');
                    if (eq == std::string::npos) return fail("parameter without '=': " + assignment);
                    parameters[assignment.substr(0, eq)] = assignment.substr(eq + 1);
                }
                int h = nuvhost::create_instance(plugin, c, parameters);
                if (h < 0) return fail("cannot create an instance of " + plugin);
                instances[name] = h;
            }
        } else if (word == "load") {
            return load(rest_of(in));
        } else if (word == "set") {
            std::string name, parameter;
            in >> name >> parameter;
            if (!nuvhost::set_parameter(instance(name), parameter, rest_of(in))) return fail("cannot set " + parameter);
        } else if (word == "press") {
            std::string name;
            int id = 0;
            in >> name >> id;
            if (!nuvhost::press(instance(name), id)) return fail("cannot press a button of " + name);
        } else if (word == "fields") {
            int count = 1;
            in >> count;
            nuvhost::step_fields(count);
        } else if (word == "gui" || word == "geometry" || word == "cleanup") {
            std::string name;
            in >> name;
            int h = instance(name);
            bool done = word == "gui"        ? nuvhost::gui_status(h)
                        : word == "geometry" ? nuvhost::new_geometry(h)
                                             : nuvhost::cleanup(h);
            if (!done) return fail("cannot call " + word + " of " + name);
        } else if (word == "reply") {
            std::string command, reply;
            std::getline(in >> std::ws, command, '|');
            std::getline(in, reply);
            nuvhost::set_reply(trimmed(command), trimmed(reply));
        } else if (word == "on-air") {
            int on = 1;
            in >> on;
            nuvhost::set_on_air(on != 0);
        } else if (word == "retrace") {
            int value = 0;
            in >> value;
            nuvhost::set_retrace_counter(value);
        } else if (word == "print") {
            std::cout << nuvhost::print_scene();
        } else if (word == "record") {
            std::cout << nuvhost::print_record();
        } else {
            return fail("unknown command " + word);
        }
        return true;
    }

    bool load(std::string const& path) {
        std::string error;
        std::string name = nuvhost::load_plugin(path, &error);
        if (name.empty()) return fail("cannot load " + path + ": " + error);
        std::cout << "loaded " << name << "\n";
        return true;
    }
};

}  // namespace

const char usage_text[] =
    "Usage: nuv SCRIPT [PLUGIN_LIBRARY...]\n"
    "Loads the plug-in libraries into the renderer host stand-in, then runs the script line by\n"
    "line (scene, containers, instances, parameters, fields; nuv/README.md lists its lines) and\n"
    "stops at the first line it cannot carry out, with exit status 1 and the reason.\n"
    "\n"
    "  --help   show this text\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "nuv", usage_text);
    if (answered >= 0) return answered;
    if (argc < 2) {
        std::cerr << usage_text;
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::cerr << "nuv: cannot open " << argv[1] << "\n";
        return 1;
    }
    runner run;
    for (int i = 2; i < argc; ++i)
        if (!run.load(argv[i])) return 1;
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
