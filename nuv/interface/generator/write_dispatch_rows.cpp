// The dispatch rows (host_rows.cpp): for each function the value store does, what its object is,
// what it does (get, set, act, count, a part's or an animation's operation), the key it keeps its
// values under and its parameters, as data that nuv/src/table_rows.cpp reads.
#include "outputs.hpp"
#include "row_rules.hpp"

#include <cstdlib>
#include <set>

namespace nuvgen {
namespace {

// The row set's flat lists, as C++ initializers.
struct lists {
    // Initializer strings, one per entry. A row refers into the other three lists by {first,
    // count} spans, so entries must be appended in the order the spans are taken.
    std::vector<std::string> rows, parameters, values, acts;
};

// What a row does, before it becomes an initializer.
struct operation {
    // Rows that are not parts keep "kind::scene"; "{0, 0}" is an empty span for rows without acts.
    std::string op, key, part_kind = "kind::scene";
    std::vector<bool> keyed;  // by parameter: its value is part of the key
    std::vector<std::string> defaults;
    std::string acts = "{0, 0}";
};

std::string in_quotes(std::string const& s) {
    return "\"" + s + "\"";
}

// span(4, 2) gives "{4, 2}".
std::string span(std::size_t first, std::size_t count) {
    return "{" + std::to_string(first) + ", " + std::to_string(count) + "}";
}

// The kind of object a wrapper class stands for: the class's own name, when it is a kind.
std::string kind_of_class(std::string const& cls) {
    static const std::set<std::string> kinds = {
        "container", "scene",   "image",    "camera",      "function",       "texture",     "material", "geometry",
        "animation", "channel", "keyframe", "director",    "stage",          "georef",      "geomod",   "alpha",
        "key",       "expert",  "mask",     "mask_target", "clipper_target", "window_mask", "viewport"};
    // A class outside this set gives "", which add_row rejects for input wrapper parameters.
    return kinds.count(cls) ? cls : "";
}

// All handle and wrapper forms are ints; a parameter with no known base, such as a text list, gets
// "none".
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
    static const char* const names[] = {"self",  "self_address", "component",  "value",      "out",
                                        "array", "text_list",    "wrapper_in", "wrapper_out"};
    // Indexed by the enum's value, so this list must keep param::form's declaration order.
    return names[p.f];
}

// A value of the table ("$N" the N-th parameter after self, "text" or a number).
std::string value_initializer(row const& r, std::string const& v) {
    // "$N" counts only the parameters after self, self_address and component, but records the
    // index in the full list: for (self, int a, float b), "$2" gives "{2, 0, nullptr}".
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
    // A quoted value is kept as text, as in "{-1, 0, \"x\"}"; anything else, including a bare "$",
    // is emitted as a number, as in "{-1, 5, nullptr}".
    if (!v.empty() && v[0] == '"') return "{-1, 0, " + v + "}";
    return "{-1, " + v + ", nullptr}";
}

std::string add_values(lists& l, row const& r, std::vector<std::string> const& values) {
    std::size_t first = l.values.size();
    for (auto const& v : values) l.values.push_back(value_initializer(r, v));
    // No values give an empty span that starts at the current end of the list.
    return span(first, values.size());
}

void describe_acts(lists& l, row const& r, operation& o) {
    o.op = "act";
    // The row's key is the first act's name, and the span covers all of its acts.
    o.key = r.acts.front().first;
    o.acts = span(l.acts.size(), r.acts.size());
    for (auto const& [name, values] : r.acts)
        l.acts.push_back("{" + in_quotes(name) + ", " + add_values(l, r, values) + "}");
}

void describe_animation(row const& r, operation& o) {
    if (r.anim_op != "get" && r.anim_op != "create" && r.anim_op != "delete")
        fail(r.line, "anim get, create or delete");
    o.op = "animation_" + r.anim_op;
    o.key = "animation";
}

// A leading int parameter numbers the part, so it is part of the key.
void describe_part(row const& r, operation& o) {
    // Every int parameter of value form is marked as part of the key, wherever it stands in the
    // list.
    static const std::set<std::string> ops = {"get", "set", "create", "delete", "count"};
    if (!ops.count(r.sub_op)) fail(r.line, "sub get, set, create, delete or count");
    o.op = "part_" + r.sub_op;
    o.key = r.sub_kind;
    o.part_kind = "kind::" + r.sub_kind;
    for (std::size_t i = 0; i < r.params.size(); ++i)
        if (r.params[i].f == param::value && r.params[i].base == "int") o.keyed[i] = true;
}

// A get_ or set_ pair keeps one value per object; a getter alone reads it. The values are the
// getter's trailing outputs; the parameters before them are keys.
void describe_pair(table const& t, pairing const& pairs, row const& r, operation& o) {
    // A row is treated as the getter if it has a set_ partner or any trailing outputs; otherwise
    // it is the setter.
    bool getter = pairs.setter_of_getter.count(r.id) || trailing_outs(r) > 0;
    o.op = getter ? "get" : "set";
    o.key = verb_free(r.name, r.prefix, o.op);
    if (o.key.empty()) fail(r.line, r.name + " needs a clause: it is neither a get_ nor a set_ function");
    std::size_t values = trailing_outs(r);
    if (!getter) {
        auto g = pairs.getter_of_setter.find(r.id);
        if (g == pairs.getter_of_setter.end()) fail(r.line, r.name + " sets a value no getter reads");
        // A setter takes its value count from its getter's outputs: with get_x(self, int i, float&
        // a, float& b), set_x(self, int i, float a, float b) has 2 values and the key i.
        values = trailing_outs(t.rows[static_cast<std::size_t>(g->second)]);
    }
    if (!values) fail(r.line, r.name + ": a getter needs outputs");
    std::vector<param const*> keys, vals;
    keys_and_values(r, values, keys, vals);
    // The pointer difference gives the parameter's index, because the params vector is contiguous.
    for (auto const* p : keys) o.keyed[static_cast<std::size_t>(p - r.params.data())] = true;
    for (auto const* p : vals) {
        if (getter && p->f != param::out && p->f != param::wrapper_out && p->f != param::array)
            fail(r.line, "a getter's values are outputs");
        if (p->f == param::out && p->base == "ptr") fail(r.line, "a pointer is not kept as a value");
    }
    o.defaults = r.defaults;
}

operation describe(lists& l, table const& t, pairing const& pairs, row const& r) {
    operation o;
    o.keyed.assign(r.params.size(), false);
    // Component parameters are always part of the key, whatever the operation.
    for (std::size_t i = 0; i < r.params.size(); ++i) o.keyed[i] = r.params[i].f == param::component;
    // The first clause present wins, in this order: act, count, animation, part, and otherwise a
    // get/set pair.
    if (!r.acts.empty()) {
        describe_acts(l, r, o);
    } else if (!r.count_key.empty()) {
        o.op = "count";
        o.key = r.count_key;
    } else if (!r.anim_op.empty()) {
        describe_animation(r, o);
    } else if (!r.sub_op.empty()) {
        describe_part(r, o);
    } else {
        describe_pair(t, pairs, r, o);
    }
    return o;
}

std::string add_parameters(lists& l, row const& r, operation const& o) {
    std::size_t first = l.parameters.size();
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        param const& p = r.params[i];
        bool wrapper = p.f == param::wrapper_in || p.f == param::wrapper_out;
        l.parameters.push_back("{form::" + form_code(p) + ", base::" + base_code(p) + ", " +
                               std::to_string(width_of(p)) + ", " + (o.keyed[i] ? "true" : "false") +
                               ", kind::" + (wrapper ? kind_of_class(p.cls) : "scene") + "}");
    }
    return span(first, r.params.size());
}

// Checks the row as the value store would do it and adds its initializer.
void add_row(lists& l, table const& t, pairing const& pairs, row const& r) {
    bool has_handle = false;
    for (auto const& p : r.params) has_handle = has_handle || p.f == param::self;
    std::string const& k = r.cls.kind;
    // Only a plain self parameter satisfies this check, not self*; rows of kind host or context
    // need no handle.
    if (!has_handle && k != "host" && k != "context") fail(r.line, "a function of kind " + k + " needs self");
    for (auto const& p : r.params)
        if (p.f == param::wrapper_in && kind_of_class(p.cls).empty()) fail(r.line, "no kind for class " + p.cls);
    // Only rows whose object is "object" keep their class kind in the row; host, context and
    // viewport rows record kind::scene.
    std::string where = k == "host" || k == "context" || k == "viewport" ? k : "object";
    operation o = describe(l, t, pairs, r);
    std::string parameters = add_parameters(l, r, o);
    // The defaults are appended after the parameters, and for act rows after the act values, so
    // each span stays contiguous.
    std::string defaults = add_values(l, r, o.defaults);
    l.rows.push_back("{" + in_quotes(r.name) + ", " + std::to_string(r.id) + ", place::" + where +
                     ", kind::" + (where == "object" ? k : "scene") + ", requirement::" +
                     (r.cls.require.empty() ? "none" : r.cls.require) + ", operation::" + o.op + ", " +
                     in_quotes(o.key) + ", " + o.part_kind + ", " + parameters + ", " + defaults + ", " + o.acts + "}");
}

void write_list(std::ostream& out, char const* type, char const* name, std::vector<std::string> const& entries) {
    out << "const " << type << " " << name << "[] = {\n";
    for (auto const& e : entries) out << "    " << e << ",\n";
    // An empty list still gets one "{}" entry, because an array of unknown bound cannot be
    // initialized with an empty list in C++.
    if (entries.empty()) out << "    {},\n";
    out << "};\n\n";
}

}  // namespace

void write_dispatch_rows(table const& t, std::ostream& out) {
    // Hand-written rows are left out of both the pairing and the rows, since their exports call
    // the bodies in host_hand.hpp instead.
    pairing pairs = find_pairs(t, false);
    lists l;
    for (auto const& r : t.rows)
        if (!r.hand) add_row(l, t, pairs, r);
    out << generated_note("//",
                          "the dispatch rows of the host functions the value store does, read by "
                          "nuv/src/table_rows.cpp. Host thread only.",
                          false)
        << "#include \"table_rows.hpp\"\n\nnamespace nuvhost::rows {\nnamespace {\n\n"
        << "// A row: the function's name and number in host_functions; where its object is, of which kind and\n"
           "// what it must be; what the function does, under which key (or to which kind of part); then its\n"
           "// parameters, its defaults and its acts as {first, count} in the lists that follow.\n";
    write_list(out, "row", "all_rows", l.rows);
    write_list(out, "parameter", "all_parameters", l.parameters);
    write_list(out, "value", "all_values", l.values);
    write_list(out, "act", "all_acts", l.acts);
    // Only the row count is written; the other lists are reached through the spans stored in each
    // row.
    out << "}  // namespace\n\nconst row_set table = {all_rows, " << l.rows.size()
        << ", all_parameters, all_values, all_acts};\n\n}  // namespace nuvhost::rows\n";
}

}  // namespace nuvgen
