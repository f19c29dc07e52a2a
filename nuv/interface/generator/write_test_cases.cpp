// The cases the table-driven tests walk (table_cases.cpp): every get_/set_ pair through its
// wrappers, every function with a handle called with -1, one wrapper method of each family.
#include "outputs.hpp"
#include "row_rules.hpp"

namespace nuvgen {
namespace {

// Builds the source text of one scalar argument from the seed expression and the value's index, so
// each value of a case gets its own number. For example, a float with seed "seed" and index 2
// gives "static_cast<float>(seed + 2) + 0.5f". A double adds 0.25, an uchar is only cast, and
// every other base is the plain sum.
std::string literal_for(param const& p, std::string const& seed, int index) {
    std::string i = std::to_string(index);
    if (p.base == "float") return "static_cast<float>(" + seed + " + " + i + ") + 0.5f";
    if (p.base == "double") return "static_cast<double>(" + seed + " + " + i + ") + 0.25";
    if (p.base == "uchar") return "static_cast<unsigned char>(" + seed + " + " + i + ")";
    return seed + " + " + i;
}

// Writes the wrapper a case calls on the object "handle" (a keyframe handle with the component);
// what goes before the method's name.
std::string wrapper_target(std::ostream& out, row const& r, int component) {
    // A free function has no object to call on, so the unused handle is cast to void and the call
    // is spelled "nuvutil::method(...)".
    if (is_free(r)) {
        out << "    (void)handle;\n";
        return "nuvutil::";
    }
    // A keyframe handle wrapper takes the component as well as the handle. Every other class is
    // built from the handle alone, and the call is then spelled "w.method(...)".
    if (r.cls.name == "keyframe_handle")
        out << "    nuvutil::keyframe_handle w(handle, " << component << ");\n";
    else
        out << "    nuvutil::" << r.cls.name << " w(handle);\n";
    return "w.";
}

// The arguments of a pair case: set under the keys, set again under other keys with other
// values (which must not reach the first), read back under the first keys, and the comparison.
struct pair_arguments {
    // set, other and get each collect one call's arguments, every argument followed by ", ".
    // compare collects " && ..." tests that go after "return true". keyed says whether the setter
    // has keys; only then are the other values declared and the second set call written.
    std::string set, other, get, compare;
    bool keyed = false;
    // Adds one argument to each of the three calls. The trailing ", " it leaves is cut by
    // without_last_comma.
    void add(std::string const& set_value, std::string const& other_value, std::string const& read_into) {
        set += set_value + ", ";
        other += other_value + ", ";
        get += read_into + ", ";
    }
};

// Declares the value to set, the other value and the place it is read into.
void write_pair_value(std::ostream& out, row const& getter, param const& p, std::size_t index, pair_arguments& a) {
    // Locals are named v<index>, o<index> and r<index>, so several values in one case function
    // never collide.
    std::string n = std::to_string(index), v = "v" + n, o = "o" + n, r = "r" + n;
    // An array is filled as seed + i + 0.5 in the element type, and its read-back buffer starts
    // zeroed. Both have the width from width_of.
    if (p.f == param::array) {
        std::string type = c_base(p.base), w = std::to_string(width_of(p));
        out << "    " << type << " " << v << "[" << w << "], " << r << "[" << w << "] = {};\n";
        out << "    for (int i = 0; i < " << w << "; ++i) " << v << "[i] = static_cast<" << type
            << ">(seed + i) + 0.5f;\n";
        // The other array is offset by 50 from the seed, so it differs from v element by element.
        if (a.keyed)
            out << "    " << type << " " << o << "[" << w << "];\n    for (int i = 0; i < " << w << "; ++i) " << o
                << "[i] = static_cast<" << type << ">(seed + 50 + i) + 0.5f;\n";
        // The read-back array must match the set one byte for byte over its whole size.
        a.compare += " && std::memcmp(" + v + ", " + r + ", sizeof " + v + ") == 0";
        a.add(v, o, r);
    } else if (p.base == "text") {
        // For text, the value is kept in a std::string, and its c_str() is what the setter
        // receives.
        out << "    std::string " << v << " = \"value \" + std::to_string(seed + " << n << ");\n";
        if (a.keyed) out << "    std::string " << o << " = \"other \" + std::to_string(seed + " << n << ");\n";
        out << "    const char* " << r << " = nullptr;\n";
        // r is checked for null first, because comparing a std::string with a null const char* is
        // not allowed.
        a.compare += " && " + r + " && " + v + " == " + r;
        a.add(v + ".c_str()", o + ".c_str()", r);
    } else {
        // For a flag getter, the values are 0 or 1, and the other value adds 1 before the modulo,
        // so it is always the opposite. With seed 7 and index 0, the value is 0 and the other is
        // 1. For any other getter, the values come from literal_for, with the other value seeded
        // 50 higher.
        int k = static_cast<int>(index);
        std::string value = getter.flag ? "(seed + " + n + ") % 2" : literal_for(p, "seed", k);
        std::string other = getter.flag ? "(seed + " + n + " + 1) % 2" : literal_for(p, "seed + 50", k);
        out << "    " << c_base(p.base) << " " << v << " = " << value << ", " << r << " = {};\n";
        if (a.keyed) out << "    " << c_base(p.base) << " " << o << " = " << other << ";\n";
        a.compare += " && " + v + " == " + r;
        a.add(v, o, r);
    }
}

// A pair gets a case only when both functions are wrapped and neither is marked nopair. A getter
// with a wrapper parameter, or with an output of base "ptr", is left without one.
bool pair_tested(row const& g, row const& s) {
    if (!wrapped(g) || !wrapped(s) || g.nopair || s.nopair) return false;
    for (auto const& p : g.params)
        if (p.f == param::wrapper_out || p.f == param::wrapper_in || (p.f == param::out && p.base == "ptr"))
            return false;
    return true;
}

// Cuts the ", " that pair_arguments::add leaves after the last argument.
std::string without_last_comma(std::string const& s) {
    return s.substr(0, s.size() - 2);
}

// The pair's case: a function that sets and reads back through the wrappers; its list entry.
std::string write_pair_case(std::ostream& out, row const& g, row const& s) {
    // keys_and_values splits the setter's parameters into keys and values, using the count of the
    // getter's trailing outputs.
    std::size_t nvalues = trailing_outs(g);
    std::vector<param const*> keys, values;
    keys_and_values(s, nvalues, keys, values);
    // The function is named after the getter's id, which keeps it unique because each getter maps
    // to one setter.
    std::string fn = "pair_" + std::to_string(g.id);
    out << "bool " << fn << "(int handle, int seed) {\n";
    // Component 1 is what a keyframe handle wrapper gets in a pair case; in a reach case it gets
    // 0.
    std::string target = wrapper_target(out, g, 1);
    pair_arguments a;
    a.keyed = !keys.empty();
    // The set and get calls share the first keys, and the second set call uses different ones.
    // With i = 0 and a numeric key, set and get use 2 and the other call uses 3. A text key uses
    // "key" and "other".
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bool text = keys[i]->base == "text";
        a.add(text ? "\"key\"" : std::to_string(2 + i), text ? "\"other\"" : std::to_string(3 + i),
              text ? "\"key\"" : std::to_string(2 + i));
    }
    // The values are declared from the setter's value parameters. The getter row is passed only to
    // decide the flag form.
    for (std::size_t i = 0; i < values.size(); ++i) write_pair_value(out, g, *values[i], i, a);
    out << "    if (!" << target << method_of(s) << "(" << without_last_comma(a.set) << ")) return false;\n";
    // The second set writes other values under other keys. The read under the first keys must
    // still return the first values, which shows the keys are kept apart.
    if (a.keyed)
        out << "    if (!" << target << method_of(s) << "(" << without_last_comma(a.other) << ")) return false;\n";
    out << "    if (!" << target << method_of(g) << "(" << without_last_comma(a.get) << ")) return false;\n";
    // The emitted line becomes, for example, "return true && v0 == r0;".
    out << "    return true" << a.compare << ";\n}\n\n";
    // The entry holds the getter's and setter's names, the class kind and requirement, and the
    // case function.
    return "{\"" + g.name + "\", \"" + s.name + "\", \"" + g.cls.kind + "\", \"" + g.cls.require + "\", " + fn + "}";
}

// An argument of a call with the handle -1: values that would be valid, outputs into locals.
std::string minus_one_argument(std::ostream& out, param const& p, std::string const& local) {
    // Each handle-like parameter is -1. Inputs get a value the call could accept, and outputs get
    // a zeroed local that is passed by address, or by name for buffers.
    switch (p.f) {
    case param::self:
    case param::component:
    case param::wrapper_in: return "-1";
    case param::self_address:
    case param::wrapper_out: out << "    int " << local << " = -1;\n"; return "&" + local;
    case param::value:
        // Text and cptr values get the string "x", and other non-pointer values get 1. Only "ptr"
        // falls through to a 64-byte zeroed buffer.
        if (p.base == "text" || p.base == "cptr") return "\"x\"";
        if (p.base != "ptr") return "1";
        out << "    char " << local << "[64] = {};\n";
        return local;
    case param::out: out << "    " << c_base(p.base) << " " << local << " = {};\n"; return "&" + local;
    case param::array: out << "    " << c_base(p.base) << " " << local << "[64] = {};\n"; return local;
    case param::text_list: return "nullptr";
    }
    // Reached only for a kind the switch leaves out; the argument is then empty.
    return "";
}

// The case calls the C function directly, outside any wrapper, and returns its result. Locals are
// numbered a0, a1 and so on, counting every parameter, even ones that declare no local.
std::string write_minus_one_case(std::ostream& out, row const& r) {
    std::string fn = "minus_" + std::to_string(r.id);
    out << "int " << fn << "() {\n";
    std::string args;
    int n = 0;
    for (auto const& p : r.params)
        args += (args.empty() ? "" : ", ") + minus_one_argument(out, p, "a" + std::to_string(n++));
    out << "    return " << r.name << "(" << args << ");\n}\n\n";
    return "{\"" + r.name + "\", " + fn + "}";
}

// An argument of a wrapper method's call: "" for the handle, which the wrapper passes itself.
std::string reach_argument(std::ostream& out, param const& p, std::string const& local) {
    // The handle, its address and the component are left out, because the wrapper supplies them
    // from its own members.
    switch (p.f) {
    case param::self:
    case param::self_address:
    case param::component: return "";
    case param::value: return p.base == "text" ? "\"x\"" : (p.base == "ptr" || p.base == "cptr") ? "nullptr" : "1";
    // An output is passed by name without "&", since the wrapper's method takes it by reference.
    case param::out: out << "    " << c_base(p.base) << " " << local << " = {};\n"; return local;
    case param::array: out << "    " << c_base(p.base) << " " << local << "[64] = {};\n"; return local;
    case param::text_list: return "nullptr";
    case param::wrapper_in:
    // A wrapper parameter gets a default-constructed wrapper object of its class.
    case param::wrapper_out: out << "    nuvutil::" << p.cls << " " << local << ";\n"; return local;
    }
    return "";
}

// The family's first wrapped function called through its class; its list entry ("" for a
// family the SDK does not wrap).
std::string write_reach_case(std::ostream& out, table const& t, family const& f) {
    // The family's rows are scanned in order, and the first wrapped one is kept. A family with
    // none gives "", which write_test_cases leaves out of the list.
    row const* pick = nullptr;
    for (int id : f.rows)
        if (!pick && wrapped(t.rows[static_cast<std::size_t>(id)])) pick = &t.rows[static_cast<std::size_t>(id)];
    if (!pick) return "";
    row const& r = *pick;
    std::string fn = "reach_" + std::to_string(r.id);
    out << "void " << fn << "(int handle) {\n";
    std::string target = wrapper_target(out, r, 0), args;
    int n = 0;
    for (auto const& p : r.params) {
        std::string a = reach_argument(out, p, "a" + std::to_string(n++));
        // Empty arguments are the ones the wrapper supplies, so they are skipped rather than
        // leaving a blank between commas.
        if (!a.empty()) args += (args.empty() ? "" : ", ") + a;
    }
    // The method's result is ignored; the case only shows that the call is reachable through the
    // class.
    out << "    " << target << method_of(r) << "(" << args << ");\n}\n\n";
    return "{\"" + f.key + "\", \"" + r.cls.name + "\", \"" + r.name + "\", \"" + r.cls.kind + "\", \"" +
           r.cls.require + "\", " + fn + "}";
}

// Writes the array and a matching <name>_count, so the tests can walk the entries without a
// terminator.
void write_case_list(std::ostream& out, char const* type, char const* name, std::vector<std::string> const& entries) {
    out << "const " << type << " " << name << "[] = {\n";
    for (auto const& e : entries) out << "    " << e << ",\n";
    out << "};\nconst std::size_t " << name << "_count = " << entries.size() << ";\n\n";
}

}  // namespace

void write_test_cases(table const& t, std::ostream& out) {
    out << generated_note("//",
                          "the cases the table-driven tests walk (every get_/set_ pair through its wrapper, every "
                          "function with handle -1, one wrapper method of each family). Host thread only.",
                          false)
        << "#include \"table_cases.hpp\"\n\n#include \"nuv/host.h\"\n#include \"nuvutil/objects.hpp\"\n\n"
           "#include <cstring>\n#include <string>\n\nnamespace table_cases {\nnamespace {\n\n";
    std::vector<std::string> pairs, minus_one, reach;
    // find_pairs maps each getter's id to its setter's id. Both ids index t.rows directly.
    for (auto const& [getter, setter] : find_pairs(t, true).setter_of_getter) {
        row const& g = t.rows[static_cast<std::size_t>(getter)];
        row const& s = t.rows[static_cast<std::size_t>(setter)];
        if (pair_tested(g, s)) pairs.push_back(write_pair_case(out, g, s));
    }
    for (auto const& r : t.rows)
        if (has_self(r)) minus_one.push_back(write_minus_one_case(out, r));
    for (auto const& f : t.families) {
        std::string entry = write_reach_case(out, t, f);
        if (!entry.empty()) reach.push_back(entry);
    }
    // The case functions stay in the anonymous namespace. The three lists that point at them are
    // written after it, in table_cases.
    out << "}  // namespace\n\n";
    write_case_list(out, "pair_case", "pairs", pairs);
    write_case_list(out, "minus_one_case", "minus_one", minus_one);
    write_case_list(out, "reach_case", "reach", reach);
    out << "}  // namespace table_cases\n";
}

}  // namespace nuvgen
