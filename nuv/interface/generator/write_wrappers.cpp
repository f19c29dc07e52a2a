// The SDK's forwarding methods: their declarations as members of each wrapper class
// (nuvutil/wrapper_members.hpp, NUVUTIL_MEMBERS_CLASS) and free functions, and their bodies
// (wrappers.cpp), each one host call with the wrapper's handle.
#include "outputs.hpp"
#include "row_rules.hpp"

#include <set>

namespace nuvgen {
namespace {

// The handle, its address and the component come from the wrapper's own members, so they are not
// method parameters. Outputs become references, arrays become pointers (const when the parameter
// is constant), and wrapper parameters become wrapper references.
std::string method_params(row const& r) {
    std::string s;
    for (auto const& p : r.params) {
        std::string type;
        switch (p.f) {
        case param::self:
        case param::self_address:
        case param::component: continue;
        case param::value: type = c_base(p.base); break;
        case param::out: type = c_base(p.base) + "&"; break;
        case param::array: type = (p.constant ? "const " : "") + c_base(p.base) + "*"; break;
        case param::text_list: type = "const char* const*"; break;
        case param::wrapper_in: type = p.cls + " const&"; break;
        case param::wrapper_out: type = p.cls + "&"; break;
        }
        s += (s.empty() ? "" : ", ") + type + " " + p.name;
    }
    return s;
}

// Maps each parameter back to the C call in the same order method_params uses. References become
// addresses again, and wrapper inputs pass id() while wrapper outputs pass handle_address().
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

// The wrapped rows by class ("-" for the free functions), classes in name order.
std::map<std::string, std::vector<row const*>> by_class(table const& t) {
    // std::map keeps the classes sorted by name, and each class keeps its rows in table order.
    std::map<std::string, std::vector<row const*>> out;
    for (auto const& r : t.rows)
        if (wrapped(r)) out[r.cls.name].push_back(&r);
    return out;
}

void write_forward_declarations(table const& t, std::ostream& out) {
    // These five classes are always declared, even when no row names them. Every other class of a
    // row is added, except "-" and "none", and the set removes duplicates and sorts the names.
    std::set<std::string> classes = {"container", "scene", "image", "camera", "viewport"};
    for (auto const& r : t.rows)
        if (r.cls.name != "-" && r.cls.name != "none") classes.insert(r.cls.name);
    for (auto const& c : classes) out << "class " << c << ";\n";
    out << "\n";
}

// Free functions ("-") are written without a class or const. A method is non-const exactly when
// moves_self holds, matching its declaration in the members macro.
void write_body(std::string const& cls, row const& r, std::ostream& out) {
    if (cls == "-")
        out << "int " << method_of(r) << "(" << method_params(r) << ") {\n";
    else
        out << "int " << cls << "::" << method_of(r) << "(" << method_params(r) << ")"
            << (moves_self(r) ? "" : " const") << " {\n";
    // With guard "-1", only the handle -1 returns 0 without a host call; with "negative", any
    // negative handle does. A row marked noguard always makes the call.
    if (!r.noguard && r.cls.guard == "-1") out << "    if (handle_ == -1) return 0;\n";
    if (!r.noguard && r.cls.guard == "negative") out << "    if (handle_ < 0) return 0;\n";
    out << "    return " << r.name << "(" << call_args(r) << ");\n}\n\n";
}

}  // namespace

void write_wrapper_members(table const& t, std::ostream& out) {
    out << generated_note("//",
                          "the wrapper methods that forward one host call, as members of each class "
                          "(NUVUTIL_MEMBERS_...) and as free functions. Host thread only.",
                          true)
        << "#pragma once\n\n#include <cstdint>\n\nnamespace nuvutil {\n\n";
    write_forward_declarations(t, out);
    auto classes = by_class(t);
    for (auto const& [cls, rows] : classes) {
        if (cls == "-") continue;
        // Each class gets one macro that holds all its declarations, each on a backslash-continued
        // line. The macro expands inside that class.
        out << "#define NUVUTIL_MEMBERS_" << cls;
        for (row const* r : rows)
            out << " \\\n    int " << method_of(*r) << "(" << method_params(*r) << ")"
                << (moves_self(*r) ? "" : " const") << ";";
        out << "\n\n";
    }
    // operator[] gives an empty list when no free functions exist, so nothing is written then.
    for (row const* r : classes["-"]) out << "int " << method_of(*r) << "(" << method_params(*r) << ");\n";
    out << "\n}  // namespace nuvutil\n";
}

void write_wrapper_sources(table const& t, std::ostream& out) {
    out << generated_note("//", "the wrapper methods that forward one host call. Host thread only.", false)
        << "#include \"nuvutil/objects.hpp\"\n\n#include \"nuv/host.h\"\n\nnamespace nuvutil {\n\n";
    for (auto const& [cls, rows] : by_class(t))
        for (row const* r : rows) write_body(cls, *r, out);
    out << "}  // namespace nuvutil\n";
}

}  // namespace nuvgen
