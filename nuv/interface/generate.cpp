// Reads the table of the renderer host's C functions (host_functions.table) and writes what the
// build makes from it: the C declarations of the host interface, the stand-in's exports, the
// plug-in SDK's wrapper methods and the cases of the table-driven tests. Runs in the build;
// stops with the table's line number on a row it cannot read.
//
// Usage: generate TABLE OUTPUT_DIRECTORY
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(int line, std::string const& why) {
    std::cerr << "host_functions.table:" << line << ": " << why << "\n";
    std::exit(1);
}

// Strips spaces and tabs from both ends only, so "  a b\t" becomes "a b". A string of nothing but
// blanks becomes "".
std::string trim(std::string s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Splits at each separator and trims every part. Empty parts between separators are kept ("a,,b"
// gives "a", "", "b"). A separator at the very end adds no empty part, and an empty string gives
// no parts.
std::vector<std::string> split(std::string const& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) parts.push_back(trim(part));
    return parts;
}

// Splits at any run of whitespace, so no word is ever empty.
std::vector<std::string> words(std::string const& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Collects the KEY=VALUE words from index from onward, splitting at the first '=' so that a value
// may hold further '=' signs. Words without '=' are skipped, and a later key replaces an earlier
// one. Absent keys read as "" through operator[], which read_table uses for class options that
// were not given.
std::map<std::string, std::string> options_of(std::vector<std::string> const& w, std::size_t from) {
    std::map<std::string, std::string> o;
    for (std::size_t i = from; i < w.size(); ++i) {
        std::size_t eq = w[i].find('=');
        if (eq != std::string::npos) o[w[i].substr(0, eq)] = w[i].substr(eq + 1);
    }
    return o;
}

// One parameter of a host function.
struct param {
    // The form decides the C type, the wrapper method's type and how the value store treats the
    // parameter. self and self_address are the object's handle and its address, component goes
    // with the handle, value and out are plain inputs and outputs, and wrapper_in and wrapper_out
    // carry objects of a wrapper class.
    enum form { self, self_address, component, value, out, array, text_list, wrapper_in, wrapper_out } f = value;
    std::string base;  // int, float, double, text, uchar, ptr, cptr, intptr
    bool constant = false;
    int length = 0;   // arrays: values, 0 for a length given elsewhere
    std::string cls;  // wrapper parameters: the class
    std::string name;
};

// The class in force for a row, taken from @family or @class options. name "-" makes free
// functions and "none" no wrapper at all. word is cut out of method names, kind and require go
// into the value store's descriptor, and guard ("-1" or "negative") sets the handle check of
// generated wrappers.
struct clazz {
    std::string name, word, kind, guard, require;
};

// One function of the table, with the family, prefix and class in force where it stands and the
// flags and values of its clauses. id is its position in rows and its value in by_name.
struct row {
    int line = 0, id = 0;
    std::string family, name, prefix;
    clazz cls;
    std::vector<param> params;
    // hand sends the call to a hand-written body instead of the value store. noguard drops the
    // wrapper's handle check, nopair keeps a get_/set_ pair out of the pair tests, and flag makes
    // those tests use only the values 0 and 1.
    bool hand = false, noguard = false, nopair = false, flag = false;
    std::string wrap = "gen";  // gen, hand, none
    std::vector<std::string> defaults;
    // The act clauses in table order; the first key becomes the row's key in its descriptor.
    std::vector<std::pair<std::string, std::vector<std::string>>> acts;
    // count_key, sub_op with sub_kind, and anim_op choose the count, part and animation operations
    // of the value store. method replaces the wrapper method's derived name.
    std::string count_key, sub_op, sub_kind, anim_op, method;
};

// A @family directive. count is checked against the rows that follow it, and an error there points
// at line.
struct family_info {
    std::string key;
    int count = 0, line = 0;
    std::vector<int> rows;
};

// Maps a table base to its C type; int, float and double are already C names and pass through.
std::string c_base(std::string const& b) {
    if (b == "text") return "const char*";
    if (b == "uchar") return "unsigned char";
    if (b == "ptr") return "void*";
    if (b == "cptr") return "const void*";
    if (b == "intptr") return "intptr_t";
    return b;
}

// Handle-like forms are plain int for C, with the self address and wrapper outputs as int*. Arrays
// are const only when written with the c prefix. The return after the switch only answers a form
// value outside the enumeration.
std::string c_type(param const& p) {
    switch (p.f) {
    case param::self:
    case param::component:
    case param::wrapper_in: return "int";
    case param::self_address:
    case param::wrapper_out: return "int*";
    case param::value: return c_base(p.base);
    case param::out: return c_base(p.base) + "*";
    case param::array: return (p.constant ? "const " : "") + c_base(p.base) + "*";
    case param::text_list: return "const char* const*";
    }
    return "int";
}

// Reads "TYPE NAME", exactly two words. Types are self, self*, component, ctext[] (a text list),
// @Class or @Class& (wrapper in or out), BASE[N] or cBASE[N] (an array, const with the c), BASE&
// (an output) and a plain BASE. For example "cfloat[3] box" gives a const float array of length 3,
// and "int[] ids" an int array whose length is given elsewhere.
param parse_param(std::string const& text, int line) {
    std::vector<std::string> w = words(text);
    if (w.size() != 2) fail(line, "a parameter is a type and a name: " + text);
    param p;
    p.name = w[1];
    std::string t = w[0];
    static const std::set<std::string> bases = {"int", "float", "double", "text", "uchar", "ptr", "cptr", "intptr"};
    if (t == "self") {
        p.f = param::self;
    } else if (t == "self*") {
        p.f = param::self_address;
    } else if (t == "component") {
        p.f = param::component;
    } else if (t == "ctext[]") {
        p.f = param::text_list;
    } else if (t[0] == '@') {
        bool o = t.back() == '&';
        p.cls = t.substr(1, t.size() - 1 - (o ? 1 : 0));
        p.f = o ? param::wrapper_out : param::wrapper_in;
    } else if (t.back() == ']') {
        std::size_t open = t.find('[');
        p.f = param::array;
        p.base = t.substr(0, open);
        // A leading c marks const only when the remainder is a known base, and "cptr" is a base of
        // its own, so "cptr[2]" stays a non-const array of const void*.
        if (p.base[0] == 'c' && bases.count(p.base.substr(1)) && p.base != "cptr") {
            p.constant = true;
            p.base = p.base.substr(1);
        }
        // The text between the brackets; an empty or non-numeric one gives 0.
        std::string n = t.substr(open + 1, t.size() - open - 2);
        p.length = n.empty() ? 0 : std::atoi(n.c_str());
    } else if (t.back() == '&') {
        p.f = param::out;
        p.base = t.substr(0, t.size() - 1);
    } else {
        p.base = t;
    }
    // Only value, output and array forms carry a base that must be known; handle, wrapper and
    // text-list forms are not checked here.
    if ((p.f == param::value || p.f == param::out || p.f == param::array) && !bases.count(p.base))
        fail(line, "unknown type " + t);
    return p;
}

// The wrapper method's name: the function's name without its prefix and without the class word.
std::string method_of(row const& r) {
    // An explicit method clause wins. Otherwise, for the "_api__" prefix, the class word is
    // removed either as a leading "word_" or as the first "_word" that ends the name or is
    // followed by '_'. With word container, "_api__container_get_name" and
    // "_api__get_container_name" both give "get_name", while "_containers" is not matched. Other
    // prefixes are only cut off.
    if (!r.method.empty()) return r.method;
    std::string rest = r.name.substr(r.prefix.size());
    std::string const& w = r.cls.word;
    if (r.prefix == "_api__" && !w.empty()) {
        if (rest.compare(0, w.size() + 1, w + "_") == 0) return rest.substr(w.size() + 1);
        std::size_t at = rest.find("_" + w);
        while (at != std::string::npos) {
            std::size_t end = at + 1 + w.size();
            if (end == rest.size() || rest[end] == '_') return rest.substr(0, at) + rest.substr(end);
            at = rest.find("_" + w, at + 1);
        }
    }
    return rest;
}

// The key under which a get_/set_ pair keeps its value: the name without the prefix "_api__"
// and without its verb.
std::string verb_free(std::string const& name, std::string const& prefix, std::string const& verb) {
    // For the prefix "_api_camera_" only six characters are cut, so the rest of that prefix stays
    // in the key. Then a leading "verb_" is dropped, or else the first inner "_verb_" becomes one
    // '_'. So "_api__container_get_name" with verb get gives "container_name"; a name without the
    // verb gives "".
    std::string rest = name.substr(prefix == "_api_camera_" ? 6 : prefix.size());
    if (rest.compare(0, verb.size() + 1, verb + "_") == 0) return rest.substr(verb.size() + 1);
    std::size_t at = rest.find("_" + verb + "_");
    if (at == std::string::npos) return "";
    return rest.substr(0, at) + rest.substr(at + verb.size() + 1);
}

// Replaces the first verb from, found as "from_" right after the prefix or as an inner "_from_",
// with to. For example, "_api__container_get_name" from get to set finds the inner match at 15,
// moves to 16 to keep the '_', and gives "_api__container_set_name". The result is "" when the
// name has no such verb.
std::string partner(std::string const& name, std::string const& prefix, std::string const& from,
                    std::string const& to) {
    std::size_t start = prefix.size();
    std::size_t at = name.compare(start, from.size() + 1, from + "_") == 0 ? start : name.find("_" + from + "_", start);
    if (at == std::string::npos) return "";
    if (at != start) ++at;
    return name.substr(0, at) + to + name.substr(at + from.size());
}

// Filled once by read_table and read by every writer. rows is in table order, so a row's id is its
// index; families is in table order and holds its rows' ids; by_name maps each name to its id.
std::vector<row> rows;
std::vector<family_info> families;
std::map<std::string, int> by_name;

// Reads the table line by line. Blank lines and lines starting with '#' are skipped, '@' lines are
// directives, and every other line is a row of the form NAME(PARAMETERS) : CLAUSES. Each row takes
// the family, prefix and class in force, and the first failure ends the program with its line.
void read_table(std::string const& path) {
    std::ifstream in(path);
    if (!in) fail(0, "cannot read " + path);
    std::string text;
    int line = 0;
    clazz family_class;
    std::string prefix = "_api__";
    clazz current;
    while (std::getline(in, text)) {
        ++line;
        text = trim(text);
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '@') {
            std::vector<std::string> w = words(text);
            // Options start at the second word; the key and count of @family have no '=' and so
            // are skipped by options_of.
            auto o = options_of(w, 1);
            if (w[0] == "@family") {
                if (w.size() < 3) fail(line, "@family KEY COUNT ...");
                family_info f;
                f.key = w[1];
                f.count = std::atoi(w[2].c_str());
                f.line = line;
                families.push_back(f);
                // Each @family resets the prefix to "_api__" unless it names one, and replaces the
                // class wholesale, so nothing carries over from the previous family.
                prefix = o.count("prefix") ? o["prefix"] : "_api__";
                current = clazz{o["class"], o["word"], o["kind"], o["guard"], o["require"]};
            } else if (w[0] == "@class") {
                if (families.empty()) fail(line, "@class outside a family");
                // @class keeps the family's prefix but replaces every class field, so word, guard
                // and require are not inherited from the family's class.
                current = clazz{w[1], o["word"], o["kind"], o["guard"], o["require"]};
            } else {
                fail(line, "unknown directive " + w[0]);
            }
            // Checked after either directive, so a family or class without class and kind stops
            // the program.
            if (current.name.empty() || current.kind.empty()) fail(line, "class and kind are needed");
            continue;
        }
        if (families.empty()) fail(line, "a row outside a family");
        row r;
        r.line = line;
        r.family = families.back().key;
        r.prefix = prefix;
        r.cls = current;
        // The first '(' and the first ')' delimit the parameters, so neither can appear inside
        // them; everything after that ')' is the clause part.
        std::size_t open = text.find('('), close = text.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open) fail(line, "NAME(PARAMETERS)");
        r.name = trim(text.substr(0, open));
        if (r.name.compare(0, prefix.size(), prefix) != 0) fail(line, r.name + " does not start with " + prefix);
        std::string inside = trim(text.substr(open + 1, close - open - 1));
        // An empty "()" gives no parameters. Otherwise every comma-separated part must be a full
        // parameter, so "int a,,int b" fails on the empty part.
        if (!inside.empty())
            for (auto const& p : split(inside, ',')) r.params.push_back(parse_param(p, line));
        std::string rest = trim(text.substr(close + 1));
        if (!rest.empty()) {
            // Clauses are separated by ';' after one ':', and empty clauses are skipped. A known
            // word with the wrong number of arguments falls through to the unknown-clause failure.
            if (rest[0] != ':') fail(line, "clauses follow a colon");
            for (auto const& clause : split(rest.substr(1), ';')) {
                std::vector<std::string> w = words(clause);
                if (w.empty()) continue;
                if (w[0] == "hand") {
                    r.hand = true;
                } else if (w[0] == "wrap" && w.size() == 2) {
                    r.wrap = w[1];
                } else if (w[0] == "noguard") {
                    r.noguard = true;
                } else if (w[0] == "nopair") {
                    r.nopair = true;
                } else if (w[0] == "flag") {
                    r.flag = true;
                } else if (w[0] == "default" && w.size() == 2) {
                    // The default values are one word split at commas, so they cannot contain
                    // spaces.
                    r.defaults = split(w[1], ',');
                } else if (w[0] == "act") {
                    // One act clause may hold several KEY=VALUES words, each kept in order.
                    for (std::size_t i = 1; i < w.size(); ++i) {
                        std::size_t eq = w[i].find('=');
                        if (eq == std::string::npos) fail(line, "act KEY=VALUES");
                        r.acts.push_back({w[i].substr(0, eq), split(w[i].substr(eq + 1), ',')});
                    }
                } else if (w[0] == "count" && w.size() == 2) {
                    r.count_key = w[1];
                } else if (w[0] == "sub" && w.size() == 3) {
                    r.sub_op = w[1];
                    r.sub_kind = w[2];
                } else if (w[0] == "anim" && w.size() == 2) {
                    r.anim_op = w[1];
                } else if (w[0] == "method" && w.size() == 2) {
                    r.method = w[1];
                } else {
                    fail(line, "unknown clause: " + clause);
                }
            }
        }
        // Names must be unique, since by_name and the get_/set_ pairing look rows up by name.
        if (by_name.count(r.name)) fail(line, r.name + " is in the table twice");
        r.id = static_cast<int>(rows.size());
        by_name[r.name] = r.id;
        families.back().rows.push_back(r.id);
        rows.push_back(r);
    }
    // Checked after the whole table, so a family holding more or fewer rows than its @family count
    // is reported at that directive's line.
    for (auto const& f : families)
        if (static_cast<int>(f.rows.size()) != f.count)
            fail(f.line, "family " + f.key + " holds " + std::to_string(f.rows.size()) + " functions, not " +
                             std::to_string(f.count));
}

// True when the function takes the object's handle or its address. This decides the -1 test cases
// and the flag in host_functions[].
bool has_self(row const& r) {
    for (auto const& p : r.params)
        if (p.f == param::self || p.f == param::self_address) return true;
    return false;
}

// Rows of class "none" and rows whose wrap clause says hand or none get no generated wrapper
// method; rows of class "-" are wrapped as free functions.
bool wrapped(row const& r) {
    return r.cls.name != "none" && r.wrap == "gen";
}

bool is_free(row const& r) {
    return r.cls.name == "-";
}

// With names, a function without parameters is declared "(void)" for C. Without names, as in the
// C++ declarations of host_hand.hpp, it is "()".
std::string c_params(row const& r, bool names) {
    std::string s;
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        if (i) s += ", ";
        s += c_type(r.params[i]);
        if (names) s += " " + r.params[i].name;
    }
    return s.empty() ? (names ? "void" : "") : s;
}

std::string args_of(row const& r) {
    std::string s;
    for (std::size_t i = 0; i < r.params.size(); ++i) s += (i ? ", " : "") + r.params[i].name;
    return s;
}

// ---- the C declarations ---------------------------------------------------------------------

void write_declarations(std::ostream& out) {
    // Writes host_functions.h: one int-returning NUV_HOST_API declaration per row, grouped under a
    // comment with each family's key and count, in table order. NUV_HOST_API comes from host.h,
    // which includes this header.
    out << "/* Generated from nuv/interface/host_functions.table by nuv/interface/generate.cpp: the host's C\n"
           " * functions, by family. Edit the table, not this file. */\n"
           "#ifndef NUV_HOST_FUNCTIONS_H\n#define NUV_HOST_FUNCTIONS_H\n\n"
           "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    for (auto const& f : families) {
        out << "/* " << f.key << " (" << f.count << ") */\n";
        for (int id : f.rows) out << "NUV_HOST_API int " << rows[id].name << "(" << c_params(rows[id], true) << ");\n";
        out << "\n";
    }
    out << "#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
}

// ---- the stand-in's exports -----------------------------------------------------------------

std::string kind_expr(std::string const& k) {
    return "nuvhost::kind::" + k;
}

// Maps a wrapper class name to the value-store kind of the same name, or "" for any other class,
// which describe_row rejects for wrapper inputs.
std::string kind_of_class(std::string const& cls) {
    static const std::map<std::string, std::string> kinds = {{"container", "container"},
                                                             {"scene", "scene"},
                                                             {"image", "image"},
                                                             {"camera", "camera"},
                                                             {"function", "function"},
                                                             {"texture", "texture"},
                                                             {"material", "material"},
                                                             {"geometry", "geometry"},
                                                             {"animation", "animation"},
                                                             {"channel", "channel"},
                                                             {"keyframe", "keyframe"},
                                                             {"director", "director"},
                                                             {"stage", "stage"},
                                                             {"georef", "georef"},
                                                             {"geomod", "geomod"},
                                                             {"alpha", "alpha"},
                                                             {"key", "key"},
                                                             {"expert", "expert"},
                                                             {"mask", "mask"},
                                                             {"mask_target", "mask_target"},
                                                             {"clipper_target", "clipper_target"},
                                                             {"window_mask", "window_mask"},
                                                             {"viewport", "viewport"}};
    auto it = kinds.find(cls);
    if (it == kinds.end()) return "";
    return it->second;
}

// The values of a value or out parameter, how many words each.
int width_of(param const& p) {
    // How many words a parameter covers in a value: a fixed-length array its length (float[3]
    // gives 3), an array of length 0 one, and every other form one.
    return p.f == param::array ? (p.length ? p.length : 1) : 1;
}

// The get_/set_ pairs by row id, in both directions.
struct pairing {
    std::map<int, int> getter_of_setter, setter_of_getter;
};

// The get_/set_ pairs: of the value store's rows only, or (for the tests) of every row.
pairing find_pairs(bool with_hand = false) {
    pairing p;
    for (auto const& r : rows) {
        if ((r.hand && !with_hand) || !r.acts.empty() || !r.count_key.empty() || !r.sub_op.empty() ||
            !r.anim_op.empty())
            continue;
        std::string other = partner(r.name, r.prefix, "get", "set");
        if (!other.empty() && by_name.count(other)) {
            p.setter_of_getter[r.id] = by_name[other];
            p.getter_of_setter[by_name[other]] = r.id;
        }
    }
    return p;
}

// Splits the parameters after self into the leading keys and the values.
void keys_and_values(row const& r, std::size_t values, std::vector<param const*>& keys,
                     std::vector<param const*>& vals) {
    std::vector<param const*> rest;
    for (auto const& p : r.params)
        if (p.f != param::self && p.f != param::self_address && p.f != param::component) rest.push_back(&p);
    if (values > rest.size()) fail(r.line, "fewer parameters than values");
    keys.assign(rest.begin(), rest.end() - static_cast<long>(values));
    vals.assign(rest.end() - static_cast<long>(values), rest.end());
}

// Counts the outputs at the end of the list (outputs, wrapper outputs and non-const arrays),
// stopping at the first other form. (self h, int i, float& a, float& b) gives 2; (self h, float&
// a, int i) gives 0.
std::size_t trailing_outs(row const& r) {
    std::size_t n = 0;
    for (auto it = r.params.rbegin(); it != r.params.rend(); ++it) {
        bool out = it->f == param::out || it->f == param::wrapper_out || (it->f == param::array && !it->constant);
        if (!out) break;
        ++n;
    }
    return n;
}

// The descriptors of the rows the value store does (nuv/src/table_rows.hpp): one row each, with
// its parameters, its fixed values and its acts in three flat lists.
struct descriptors {
    std::vector<std::string> rows, parameters, values, acts;
};

// Handle and wrapper forms are stored as integers; a text list has an empty base and gets "none".
std::string base_code(param const& p) {
    if (p.f == param::self || p.f == param::self_address || p.f == param::component || p.f == param::wrapper_in ||
        p.f == param::wrapper_out)
        return "integer";
    static const std::map<std::string, std::string> codes = {
        {"int", "integer"}, {"float", "real_float"}, {"double", "real_double"}, {"text", "text"},
        {"uchar", "uchar"}, {"ptr", "pointer"},      {"cptr", "pointer"},       {"intptr", "intptr"}};
    auto it = codes.find(p.base);
    return it == codes.end() ? "none" : it->second;
}

std::string form_code(param const& p) {
    switch (p.f) {
    case param::self: return "self";
    case param::self_address: return "self_address";
    case param::component: return "component";
    case param::value: return "value";
    case param::out: return "out";
    case param::array: return "array";
    case param::text_list: return "text_list";
    case param::wrapper_in: return "wrapper_in";
    case param::wrapper_out: return "wrapper_out";
    }
    return "value";
}

// Wraps the text in double quotes without escaping anything.
std::string quoted(std::string const& s) {
    return "\"" + s + "\"";
}

// A value of the table ("$N" the N-th parameter after self, "text" or a number) as a descriptor.
std::string value_descriptor(row const& r, std::string const& v) {
    if (v.size() > 1 && v[0] == '$') {
        int n = std::atoi(v.c_str() + 1);
        int seen = 0;
        for (std::size_t i = 0; i < r.params.size(); ++i) {
            param const& p = r.params[i];
            if (p.f == param::self || p.f == param::self_address || p.f == param::component) continue;
            if (++seen == n) return "{" + std::to_string(i) + ", 0, nullptr}";
        }
        fail(r.line, "no parameter " + v);
    }
    if (!v.empty() && v[0] == '"') return "{-1, 0, " + v + "}";
    return "{-1, " + v + ", nullptr}";
}

// Appends the values and returns their range as "start, count". With 4 values already stored and 2
// new ones it gives "4, 2"; no values give "4, 0".
std::string values_descriptor(descriptors& d, row const& r, std::vector<std::string> const& values) {
    std::string at = std::to_string(d.values.size());
    for (auto const& v : values) d.values.push_back(value_descriptor(r, v));
    return at + ", " + std::to_string(values.size());
}

// Checks the row as the value store would do it and adds its descriptor; the row's index.
std::size_t describe_row(descriptors& d, row const& r, pairing const& pairs) {
    param const* self = nullptr;
    for (auto const& p : r.params)
        if (p.f == param::self) self = &p;
    std::string const& k = r.cls.kind;
    if (!self && k != "host" && k != "context") fail(r.line, "a function of kind " + k + " needs self");
    std::string where = k == "host" || k == "context" || k == "viewport" ? k : "object";
    std::string subject = where == "object" ? kind_expr(k) : "nuvhost::kind::scene";
    std::string require = r.cls.require.empty() ? "none" : r.cls.require;
    for (auto const& p : r.params)
        if (p.f == param::wrapper_in && kind_of_class(p.cls).empty()) fail(r.line, "no kind for class " + p.cls);
    // keyed marks the parameters that select a stored value rather than carry it; components are
    // always keys.
    std::string op, key, part_kind = "nuvhost::kind::scene";
    std::vector<bool> keyed(r.params.size(), false);
    for (std::size_t i = 0; i < r.params.size(); ++i) keyed[i] = r.params[i].f == param::component;
    std::vector<std::string> defaults;
    // Without act clauses the acts range is empty, starting at the current end of the list.
    std::string acts = std::to_string(d.acts.size()) + ", 0";
    if (!r.acts.empty()) {
        op = "act";
        key = r.acts.front().first;
        for (auto const& [name, values] : r.acts)
            d.acts.push_back("{" + quoted(name) + ", " + values_descriptor(d, r, values) + "}");
        // The act range starts where this row's first act was appended, d.acts.size() minus the
        // number just added.
        acts = std::to_string(d.acts.size() - r.acts.size()) + ", " + std::to_string(r.acts.size());
    } else if (!r.count_key.empty()) {
        op = "count";
        key = r.count_key;
    } else if (!r.anim_op.empty()) {
        if (r.anim_op != "get" && r.anim_op != "create" && r.anim_op != "delete")
            fail(r.line, "anim get, create or delete");
        op = "animation_" + r.anim_op;
        key = "animation";
    } else if (!r.sub_op.empty()) {
        if (r.sub_op != "get" && r.sub_op != "set" && r.sub_op != "create" && r.sub_op != "delete" &&
            r.sub_op != "count")
            fail(r.line, "sub get, set, create, delete or count");
        op = "part_" + r.sub_op;
        key = r.sub_kind;
        part_kind = kind_expr(r.sub_kind);
        // For part rows every plain int parameter is a key as well.
        for (std::size_t i = 0; i < r.params.size(); ++i)
            if (r.params[i].f == param::value && r.params[i].base == "int") keyed[i] = true;
    } else {
        // A get_ or set_ pair keeps one value per object; a getter alone reads it.
        bool getter = pairs.setter_of_getter.count(r.id) || trailing_outs(r) > 0;
        // A row whose list ends in outputs is read as a getter whatever its name. A row without
        // trailing outputs is a setter only when a getter pairs with it; otherwise verb_free finds
        // no "set" and the row needs a clause.
        std::string verb = getter ? "get" : "set";
        key = verb_free(r.name, r.prefix, verb);
        if (key.empty()) fail(r.line, r.name + " needs a clause: it is neither a get_ nor a set_ function");
        std::size_t nvalues;
        if (getter) {
            nvalues = trailing_outs(r);
        } else {
            // A setter takes its value count from its getter's trailing outputs, so that both
            // address the same stored values. A setter that no getter pairs with stops the
            // program.
            auto g = pairs.getter_of_setter.find(r.id);
            if (g == pairs.getter_of_setter.end()) fail(r.line, r.name + " sets a value no getter reads");
            nvalues = trailing_outs(rows[g->second]);
        }
        // Zero values happen when a pair's getter ends in no outputs.
        if (!nvalues) fail(r.line, r.name + ": a getter needs outputs");
        std::vector<param const*> keys, vals;
        keys_and_values(r, nvalues, keys, vals);
        // Each key's index comes from its address within r.params.
        for (auto const* p : keys) keyed[static_cast<std::size_t>(p - r.params.data())] = true;
        for (auto const* p : vals) {
            if (getter && p->f != param::out && p->f != param::wrapper_out && p->f != param::array)
                fail(r.line, "a getter's values are outputs");
            // Pointer outputs are refused as stored values.
            if (p->f == param::out && p->base == "ptr") fail(r.line, "a pointer is not kept as a value");
        }
        op = verb;
        // Default values belong only to get and set rows; for the other operations the defaults
        // range stays empty.
        defaults = r.defaults;
    }
    // This row's parameters start at the current end of the shared list.
    std::string first_parameter = std::to_string(d.parameters.size());
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        param const& p = r.params[i];
        // Wrapper parameters carry the kind of their class; every other form gets
        // nuvhost::kind::scene in that field.
        std::string wk = p.f == param::wrapper_in || p.f == param::wrapper_out ? kind_expr(kind_of_class(p.cls))
                                                                               : "nuvhost::kind::scene";
        d.parameters.push_back("{form::" + form_code(p) + ", base::" + base_code(p) + ", " +
                               std::to_string(width_of(p)) + ", " + (keyed[i] ? "true" : "false") + ", " + wk + "}");
    }
    // Field order of the row descriptor: id, place, subject kind, requirement, operation, key,
    // part kind, first parameter and parameter count, defaults range and acts range.
    d.rows.push_back("{" + std::to_string(r.id) + ", place::" + where + ", " + subject + ", requirement::" + require +
                     ", operation::" + op + ", " + quoted(key) + ", " + part_kind + ", " + first_parameter + ", " +
                     std::to_string(r.params.size()) + ", " + values_descriptor(d, r, defaults) + ", " + acts + "}");
    // The descriptor's index, which falls behind r.id once hand rows, which get no descriptor,
    // have been passed.
    return d.rows.size() - 1;
}

// Writes host_exports.cpp and, into hand, the declarations of the hand-written bodies.
// host_functions[] lists every row (name, family, class, whether it takes a handle) in id order. A
// non-hand row gets a descriptor and an export that calls rows::run with the descriptor's index
// and the arguments. A hand row gets an export that counts the call by id and forwards to
// nuvhost::hand.
void write_exports(std::ostream& out, std::ostream& hand) {
    pairing pairs = find_pairs();
    hand << "// Generated from nuv/interface/host_functions.table: the host functions written by hand in\n"
            "// nuv/src/api/, which the generated exports call after counting the call. Host thread only.\n"
            "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace nuvhost::hand {\n\n";
    out << "// Generated from nuv/interface/host_functions.table by nuv/interface/generate.cpp: every host\n"
           "// function, counted, then done over the scene by the value store (its row's descriptor, read by\n"
           "// nuv/src/table_rows.cpp) or by its hand-written body. Host thread only.\n"
           "#include \"nuv/host.h\"\n\n#include \"host_hand.hpp\"\n#include \"table_rows.hpp\"\n#include "
           "\"value_store.hpp\"\n\n";
    out << "namespace nuvhost {\n\nconst host_function host_functions[] = {\n";
    for (auto const& r : rows)
        out << "    {\"" << r.name << "\", \"" << r.family << "\", \"" << r.cls.name << "\", " << (has_self(r) ? 1 : 0)
            << "},\n";
    out << "};\nconst std::size_t host_function_count = " << rows.size() << ";\n\n";
    descriptors d;
    // Descriptor index by row id; hand rows keep 0, which no export reads.
    std::vector<std::size_t> index(rows.size(), 0);
    for (auto const& r : rows)
        if (!r.hand) index[static_cast<std::size_t>(r.id)] = describe_row(d, r, pairs);
    out << "namespace rows {\nnamespace {\n\n";
    // Emits one descriptor array; an empty list gets a single "{}" entry so that the array is
    // never zero-length.
    auto list = [&](char const* type, char const* name, std::vector<std::string> const& entries) {
        out << "const " << type << " " << name << "[] = {\n";
        for (auto const& e : entries) out << "    " << e << ",\n";
        if (entries.empty()) out << "    {},\n";
        out << "};\n\n";
    };
    list("row", "all_rows", d.rows);
    list("parameter", "all_parameters", d.parameters);
    list("value", "all_values", d.values);
    list("act", "all_acts", d.acts);
    out << "}  // namespace\n\nconst row_set table = {all_rows, " << d.rows.size()
        << ", all_parameters, all_values, all_acts};\n\n}  // namespace rows\n}  // namespace nuvhost\n\n";
    out << "extern \"C\" {\n\n";
    for (auto const& r : rows) {
        out << "int " << r.name << "(" << c_params(r, true) << ") {\n";
        if (r.hand) {
            // The hand declaration lists parameter types without names.
            hand << "int " << r.name << "(" << c_params(r, false) << ");\n";
            out << "    nuvhost::count_call(" << r.id << ");\n";
            out << "    return nuvhost::hand::" << r.name << "(" << args_of(r) << ");\n";
        } else {
            out << "    return nuvhost::rows::run(" << index[static_cast<std::size_t>(r.id)] << ", {" << args_of(r)
                << "});\n";
        }
        out << "}\n\n";
    }
    out << "}  // extern \"C\"\n";
    hand << "\n}  // namespace nuvhost::hand\n";
}

// ---- the SDK's wrapper methods --------------------------------------------------------------

std::string wrapper_base(std::string const& b) {
    return c_base(b);
}

// The wrapper method's parameters. Handle forms come from the object and are left out, outputs
// become references, arrays stay pointers, and wrapper objects are passed by reference (const for
// inputs).
std::string method_params(row const& r) {
    std::string s;
    for (auto const& p : r.params) {
        std::string t;
        switch (p.f) {
        case param::self:
        case param::self_address:
        case param::component: continue;
        case param::value: t = wrapper_base(p.base); break;
        case param::out: t = wrapper_base(p.base) + "&"; break;
        case param::array: t = (p.constant ? "const " : "") + wrapper_base(p.base) + "*"; break;
        case param::text_list: t = "const char* const*"; break;
        case param::wrapper_in: t = p.cls + " const&"; break;
        case param::wrapper_out: t = p.cls + "&"; break;
        }
        s += (s.empty() ? "" : ", ") + t + " " + p.name;
    }
    return s;
}

// The C call's arguments in the table's order: handles from the wrapper's handle_ and component_
// members, outputs by address, and wrapper objects as their id() or handle_address().
std::string call_args(row const& r) {
    std::string s;
    for (auto const& p : r.params) {
        std::string a;
        switch (p.f) {
        case param::self: a = "handle_"; break;
        case param::self_address: a = "&handle_"; break;
        case param::component: a = "component_"; break;
        case param::value:
        case param::array:
        case param::text_list: a = p.name; break;
        case param::out: a = "&" + p.name; break;
        case param::wrapper_in: a = p.name + ".id()"; break;
        case param::wrapper_out: a = p.name + ".handle_address()"; break;
        }
        s += (s.empty() ? "" : ", ") + a;
    }
    return s;
}

// A method that passes the address of its handle is not declared const, since the host call
// receives a non-const pointer to it.
bool moves_self(row const& r) {
    for (auto const& p : r.params)
        if (p.f == param::self_address) return true;
    return false;
}

// Writes wrapper_members.hpp: forward declarations, one NUVUTIL_MEMBERS_ macro of member
// declarations per class, then the free function declarations. Into source it writes the matching
// definitions. Each definition forwards to the C function after the class guard's handle check,
// unless the row says noguard.
void write_wrappers(std::ostream& header, std::ostream& source) {
    header << "// Generated from nuv/interface/host_functions.table by nuv/interface/generate.cpp: the\n"
              "// wrapper methods that forward one host call, as members of each class (NUVUTIL_MEMBERS_...)\n"
              "// and as free functions. Edit the table, not this file. Host thread only.\n"
              "#pragma once\n\n#include <cstdint>\n\nnamespace nuvutil {\n\n";
    std::set<std::string> classes;
    for (auto const& r : rows)
        if (r.cls.name != "-" && r.cls.name != "none") classes.insert(r.cls.name);
    // These five classes are declared even when no row names them.
    for (auto const& p : {"container", "scene", "image", "camera", "viewport"}) classes.insert(p);
    for (auto const& c : classes) header << "class " << c << ";\n";
    header << "\n";
    std::map<std::string, std::vector<int>> by_class;
    for (auto const& r : rows)
        if (wrapped(r)) by_class[r.cls.name].push_back(r.id);
    for (auto const& [cls, ids] : by_class) {
        if (cls == "-") continue;
        header << "#define NUVUTIL_MEMBERS_" << cls;
        for (int id : ids)
            header << " \\\n    int " << method_of(rows[id]) << "(" << method_params(rows[id]) << ")"
                   << (moves_self(rows[id]) ? "" : " const") << ";";
        header << "\n\n";
    }
    // Rows of class "-" become free functions in nuvutil, declared after the macros. The lookup
    // adds an empty "-" entry when there is none, and the definitions loop then has nothing to
    // write for it.
    for (int id : by_class["-"]) header << "int " << method_of(rows[id]) << "(" << method_params(rows[id]) << ");\n";
    header << "\n}  // namespace nuvutil\n";

    source << "// Generated from nuv/interface/host_functions.table by nuv/interface/generate.cpp: the wrapper\n"
              "// methods that forward one host call. Host thread only.\n"
              "#include \"nuvutil/objects.hpp\"\n\n#include \"nuv/host.h\"\n\nnamespace nuvutil {\n\n";
    for (auto const& [cls, ids] : by_class) {
        for (int id : ids) {
            row const& r = rows[id];
            if (cls == "-")
                source << "int " << method_of(r) << "(" << method_params(r) << ") {\n";
            else
                source << "int " << cls << "::" << method_of(r) << "(" << method_params(r) << ")"
                       << (moves_self(r) ? "" : " const") << " {\n";
            // Guard "-1" refuses only the handle -1, guard "negative" every negative handle; both
            // return 0 without calling the host.
            if (!r.noguard && r.cls.guard == "-1") source << "    if (handle_ == -1) return 0;\n";
            if (!r.noguard && r.cls.guard == "negative") source << "    if (handle_ < 0) return 0;\n";
            source << "    return " << r.name << "(" << call_args(r) << ");\n}\n\n";
        }
    }
    source << "}  // namespace nuvutil\n";
}

// ---- the cases of the table-driven tests ----------------------------------------------------

std::string literal_for(param const& p, std::string const& seed, int index) {
    // Builds an expression from a seed and an index, so that each value of a case differs. Floats
    // add 0.5f and doubles 0.25, so the values are not whole numbers; seed "seed", index 1 and a
    // float base give "static_cast<float>(seed + 1) + 0.5f".
    std::string i = std::to_string(index);
    if (p.base == "float") return "static_cast<float>(" + seed + " + " + i + ") + 0.5f";
    if (p.base == "double") return "static_cast<double>(" + seed + " + " + i + ") + 0.25";
    if (p.base == "uchar") return "static_cast<unsigned char>(" + seed + " + " + i + ")";
    return seed + " + " + i;
}

// Writes the wrapper a case calls on the object "handle" (a keyframe handle with the component);
// what goes before the method's name.
std::string wrapper_target(std::ostream& out, row const& r, int component) {
    if (is_free(r)) {
        out << "    (void)handle;\n";
        return "nuvutil::";
    }
    if (r.cls.name == "keyframe_handle")
        out << "    nuvutil::keyframe_handle w(handle, " << component << ");\n";
    else
        out << "    nuvutil::" << r.cls.name << " w(handle);\n";
    return "w.";
}

// Writes table_cases.cpp with three case lists. The first is a round trip through the wrappers of
// every testable get_/set_ pair, hand rows included. The second is a direct C call with handle -1
// for every function that takes a handle. The third is a call to the first wrapped method of each
// family.
void write_cases(std::ostream& out) {
    pairing pairs = find_pairs(true);
    out << "// Generated from nuv/interface/host_functions.table by nuv/interface/generate.cpp: the cases the\n"
           "// table-driven tests walk (every get_/set_ pair through its wrapper, every function with handle\n"
           "// -1, one wrapper method of each family). Host thread only.\n"
           "#include \"table_cases.hpp\"\n\n#include \"nuv/host.h\"\n#include \"nuvutil/objects.hpp\"\n\n"
           "#include <cstring>\n#include <string>\n\nnamespace table_cases {\nnamespace {\n\n";
    std::vector<std::string> pair_entries, minus_entries, reach_entries;
    // Pairs.
    for (auto const& [getter, setter] : pairs.setter_of_getter) {
        row const& g = rows[getter];
        row const& s = rows[setter];
        // A pair is tested only when both sides have generated wrappers, neither is marked nopair
        // and the getter has no wrapper or pointer-output parameter.
        if (!wrapped(g) || !wrapped(s) || g.nopair || s.nopair) continue;
        bool skip = false;
        for (auto const& p : g.params)
            if (p.f == param::wrapper_out || p.f == param::wrapper_in || (p.f == param::out && p.base == "ptr"))
                skip = true;
        if (skip) continue;
        std::size_t nvalues = trailing_outs(g);
        std::vector<param const*> gkeys, gvals, skeys, svals;
        keys_and_values(g, nvalues, gkeys, gvals);
        keys_and_values(s, nvalues, skeys, svals);
        std::string fn = "pair_" + std::to_string(getter);
        out << "bool " << fn << "(int handle, int seed) {\n";
        std::string target = wrapper_target(out, g, 1);
        // With key parameters the pair is also set under other keys with other values, which must
        // not reach the values under the first keys.
        std::string key_args, other_key_args;
        // Keys are "key" and "other" for texts and the numbers 2+i and 3+i otherwise. With two int
        // keys the values are set under 2, 3, other values under 3, 4, and the read is made under
        // 2, 3.
        for (std::size_t i = 0; i < skeys.size(); ++i) {
            bool text = skeys[i]->base == "text";
            key_args += (text ? std::string("\"key\"") : std::to_string(2 + i)) + ", ";
            other_key_args += (text ? std::string("\"other\"") : std::to_string(3 + i)) + ", ";
        }
        std::string set_args = key_args, other_args = other_key_args, get_args = key_args, compare;
        bool keyed = !skeys.empty();
        for (std::size_t i = 0; i < svals.size(); ++i) {
            param const& sp = *svals[i];
            std::string n = std::to_string(i), v = "v" + n, o = "o" + n, r = "r" + n;
            // Array values are seed+i plus 0.5 and their other values seed+50+i plus 0.5; the read
            // array is compared byte for byte with memcmp.
            if (sp.f == param::array) {
                std::string t = c_base(sp.base), w = std::to_string(width_of(sp));
                out << "    " << t << " " << v << "[" << w << "], " << r << "[" << w << "] = {};\n";
                out << "    for (int i = 0; i < " << w << "; ++i) " << v << "[i] = static_cast<" << t
                    << ">(seed + i) + 0.5f;\n";
                if (keyed)
                    out << "    " << t << " " << o << "[" << w << "];\n    for (int i = 0; i < " << w << "; ++i) " << o
                        << "[i] = static_cast<" << t << ">(seed + 50 + i) + 0.5f;\n";
                compare += " && std::memcmp(" + v + ", " + r + ", sizeof " + v + ") == 0";
            } else if (sp.base == "text") {
                // Text values are "value N" and "other N", with N the seed plus the value's index.
                // The returned pointer must be non-null and equal as text.
                out << "    std::string " << v << " = \"value \" + std::to_string(seed + " << n << ");\n";
                if (keyed) out << "    std::string " << o << " = \"other \" + std::to_string(seed + " << n << ");\n";
                out << "    const char* " << r << " = nullptr;\n";
                compare += " && " + r + " && " + v + " == " + r;
            } else {
                int k = static_cast<int>(i);
                // With flag the values are (seed+n)%2 and the other values the opposite bit, so a
                // stored flag must read back exactly; otherwise the other values use seed+50.
                std::string val = g.flag ? "(seed + " + n + ") % 2" : literal_for(sp, "seed", k);
                std::string other = g.flag ? "(seed + " + n + " + 1) % 2" : literal_for(sp, "seed + 50", k);
                out << "    " << c_base(sp.base) << " " << v << " = " << val << ", " << r << " = {};\n";
                if (keyed) out << "    " << c_base(sp.base) << " " << o << " = " << other << ";\n";
                compare += " && " + v + " == " + r;
            }
            bool text = sp.base == "text" && sp.f != param::array;
            set_args += (text ? v + ".c_str()" : v) + ", ";
            other_args += (text ? o + ".c_str()" : o) + ", ";
            get_args += r + ", ";
        }
        // Drops the ", " left after the last argument.
        set_args = set_args.substr(0, set_args.size() - 2);
        other_args = other_args.substr(0, other_args.size() - 2);
        get_args = get_args.substr(0, get_args.size() - 2);
        // The generated body returns false when any call fails and otherwise compares every read
        // value with what was set under the first keys.
        out << "    if (!" << target << method_of(s) << "(" << set_args << ")) return false;\n";
        if (keyed) out << "    if (!" << target << method_of(s) << "(" << other_args << ")) return false;\n";
        out << "    if (!" << target << method_of(g) << "(" << get_args << ")) return false;\n";
        out << "    return true" << compare << ";\n}\n\n";
        pair_entries.push_back("{\"" + g.name + "\", \"" + s.name + "\", \"" + g.cls.kind + "\", \"" +
                               (g.cls.require.empty() ? "" : g.cls.require) + "\", " + fn + "}");
    }
    // Every function with a handle, called with -1.
    for (auto const& r : rows) {
        // Only functions that take a handle get a case. Every other argument is filled so that the
        // call has memory to read and write, and its result is returned unchanged.
        if (!has_self(r)) continue;
        std::string fn = "minus_" + std::to_string(r.id);
        out << "int " << fn << "() {\n";
        std::string args;
        int n = 0;
        for (auto const& p : r.params) {
            std::string a;
            std::string local = "a" + std::to_string(n++);
            switch (p.f) {
            case param::self:
            case param::component: a = "-1"; break;
            case param::self_address:
                out << "    int " << local << " = -1;\n";
                a = "&" + local;
                break;
            case param::value:
                // Texts and const pointers get "x", plain pointers a zeroed 64-byte buffer, and
                // numbers 1.
                if (p.base == "text")
                    a = "\"x\"";
                else if (p.base == "ptr") {
                    out << "    char " << local << "[64] = {};\n";
                    a = local;
                } else if (p.base == "cptr")
                    a = "\"x\"";
                else
                    a = "1";
                break;
            case param::out:
                out << "    " << c_base(p.base) << " " << local << " = {};\n";
                a = "&" + local;
                break;
            case param::array:
                // Arrays get 64 zeroed elements whatever length the table gives, and text lists
                // get nullptr.
                out << "    " << c_base(p.base) << " " << local << "[64] = {};\n";
                a = local;
                break;
            case param::text_list: a = "nullptr"; break;
            case param::wrapper_in: a = "-1"; break;
            case param::wrapper_out:
                out << "    int " << local << " = -1;\n";
                a = "&" + local;
                break;
            }
            args += (args.empty() ? "" : ", ") + a;
        }
        out << "    return " << r.name << "(" << args << ");\n}\n\n";
        minus_entries.push_back("{\"" + r.name + "\", " + fn + "}");
    }
    // One wrapper method of each family.
    for (auto const& f : families) {
        // Uses the family's first wrapped row; families without one get no case.
        row const* pick = nullptr;
        for (int id : f.rows)
            if (wrapped(rows[id])) {
                pick = &rows[id];
                break;
            }
        if (!pick) continue;
        row const& r = *pick;
        std::string fn = "reach_" + std::to_string(r.id);
        out << "void " << fn << "(int handle) {\n";
        // Component 0 for keyframe_handle here, where the pair cases use 1.
        std::string target = wrapper_target(out, r, 0);
        std::string args;
        int n = 0;
        for (auto const& p : r.params) {
            std::string local = "a" + std::to_string(n++), a;
            switch (p.f) {
            case param::self:
            case param::self_address:
            case param::component: continue;
            case param::value:
                // Texts get "x", pointers nullptr and numbers 1. Outputs are locals bound to the
                // reference parameters, and wrapper objects are default-constructed.
                a = p.base == "text" ? "\"x\"" : (p.base == "ptr" || p.base == "cptr") ? "nullptr" : "1";
                break;
            case param::out:
                out << "    " << c_base(p.base) << " " << local << " = {};\n";
                a = local;
                break;
            case param::array:
                out << "    " << c_base(p.base) << " " << local << "[64] = {};\n";
                a = local;
                break;
            case param::text_list: a = "nullptr"; break;
            case param::wrapper_in:
                out << "    nuvutil::" << p.cls << " " << local << ";\n";
                a = local;
                break;
            case param::wrapper_out:
                out << "    nuvutil::" << p.cls << " " << local << ";\n";
                a = local;
                break;
            }
            args += (args.empty() ? "" : ", ") + a;
        }
        // The method's result is discarded.
        out << "    " << target << method_of(r) << "(" << args << ");\n}\n\n";
        reach_entries.push_back("{\"" + f.key + "\", \"" + r.cls.name + "\", \"" + r.name + "\", \"" + r.cls.kind +
                                "\", \"" + r.cls.require + "\", " + fn + "}");
    }
    out << "}  // namespace\n\n";
    // Each case array is followed by its count constant.
    auto list = [&](char const* type, char const* name, std::vector<std::string> const& entries) {
        out << "const " << type << " " << name << "[] = {\n";
        for (auto const& e : entries) out << "    " << e << ",\n";
        out << "};\nconst std::size_t " << name << "_count = " << entries.size() << ";\n\n";
    };
    list("pair_case", "pairs", pair_entries);
    list("minus_one_case", "minus_one", minus_entries);
    list("reach_case", "reach", reach_entries);
    out << "}  // namespace table_cases\n";
}

// Renders the whole file in memory first and compares it byte for byte with what is on disk,
// leaving an equal file untouched. The output directory must already exist, or the write fails and
// the program stops.
template <class F>
void write_file(std::string const& path, F&& f) {
    std::ostringstream text;
    f(text);
    // Unchanged files keep their time, so that a table edit rebuilds only what it changes.
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::ostringstream was;
        was << old.rdbuf();
        if (was.str() == text.str()) return;
    }
    std::ofstream out(path, std::ios::binary);
    out << text.str();
    if (!out) fail(0, "cannot write " + path);
}

}  // namespace

// Takes exactly the table path and the output directory. A wrong argument count exits with status
// 2; table and write failures exit with status 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: generate TABLE OUTPUT_DIRECTORY\n";
        return 2;
    }
    read_table(argv[1]);
    std::string dir = argv[2];
    write_file(dir + "/nuv/host_functions.h", write_declarations);
    std::ostringstream hand;
    // host_exports.cpp must be written before host_hand.hpp because write_exports fills hand;
    // likewise wrapper_members.hpp fills source before wrappers.cpp is written.
    write_file(dir + "/host_exports.cpp", [&](std::ostream& o) { write_exports(o, hand); });
    write_file(dir + "/host_hand.hpp", [&](std::ostream& o) { o << hand.str(); });
    std::ostringstream source;
    write_file(dir + "/nuvutil/wrapper_members.hpp", [&](std::ostream& o) { write_wrappers(o, source); });
    write_file(dir + "/wrappers.cpp", [&](std::ostream& o) { o << source.str(); });
    write_file(dir + "/table_cases.cpp", write_cases);
    return 0;
}
