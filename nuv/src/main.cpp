// nuv: runs plug-ins in the host stand-in from a script (see README.md): builds the scene it
// describes, loads plug-in libraries, creates instances, sets parameters, presses buttons,
// steps fields (as fast as it can, or paced at a field rate), and prints the scene and the
// record of what the plug-ins asked of the host, or writes the scene as SVG pictures.
#include "nuv/field_pacer.hpp"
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
    "(nuv/README.md lists them).\n"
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

struct runner {
    std::vector<int> containers;  // the open container at each depth
    int scene = -1;
    std::map<std::string, int> instances;
    int line_number = 0;
    std::unique_ptr<nuvhost::field_pacer> pacer;  // none: fields run as fast as they can

    void run_field() {
        if (pacer) pacer->next_field();
        nuvhost::step_fields(1);
    }

    static bool showing(std::string const& text) {
        for (nuvhost::shown_shape const& shape : nuvhost::shown_shapes())
            if (shape.text == text) return true;
        return false;
    }

    // fields N [until TEXT]: with a text, the fields end early once a shown container holds it,
    // and the line fails when none does after N.
    bool fields(std::istringstream& in) {
        std::string count_text, until;
        in >> count_text >> until;
        const std::optional<long> count = count_in(count_text.empty() ? "1" : count_text, 0, 100000000);
        if (!count) return fail("fields takes a number of fields, not '" + count_text + "'");
        if (until.empty()) {
            for (long i = 0; i < *count; ++i) run_field();
            return true;
        }
        const std::string text = rest_of(in);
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
    bool wait(std::istringstream& in) {
        std::string text;
        in >> text;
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
    // apart, the first one now; the run of '#' in FILE becomes the picture's number. The
    // pictures of a sequence share the frame that holds them all.
    bool snapshot(std::istringstream& in) {
        std::string file, count_text, every_text;
        in >> file >> count_text >> every_text;
        if (file.empty()) return fail("snapshot needs a file name");
        if (count_text.empty()) {
            const nuvhost::scene_picture picture = nuvhost::take_picture();
            return write_file(file, nuvhost::svg_document(picture, picture.area));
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
            pictures.push_back(nuvhost::take_picture());
            frame.add(pictures.back().area);
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            std::string number = std::to_string(i + 1);
            if (number.size() < width) number.insert(0, width - number.size(), '0');
            if (!write_file(file.substr(0, hashes) + number + file.substr(hashes + width),
                            nuvhost::svg_document(pictures[i], frame)))
                return false;
        }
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
            return fields(in);
        } else if (word == "wait") {
            return wait(in);
        } else if (word == "snapshot") {
            return snapshot(in);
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

int main(int argc, char** argv) {
    options chosen;
    if (!parse_options(argc, argv, chosen)) {
        std::cerr << usage_text;
        return 2;
    }
    if (chosen.help) {
        std::cout << usage_text;
        return 0;
    }
    std::ifstream script(chosen.script);
    if (!script) {
        std::cerr << "nuv: cannot open " << chosen.script << "\n";
        return 1;
    }
    runner run;
    if (chosen.rate > 0) run.pacer.reset(new nuvhost::field_pacer(chosen.rate));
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
