/*
 * Derives from a parsed row what the writers share: the C spelling of its types and parameter
 * lists, the SDK method name, and whether it takes or moves a self handle. It also gives how a
 * getter's trailing outputs split its parameters into keys and values, and pairs getters with
 * setters by swapping "get" for "set" in their names. find_pairs builds the pairing once, and the
 * dispatch writer then reads it for every row. Every function here is pure over the table except
 * keys_and_values, which ends the run through fail when asked for more values than there are
 * parameters.
 */
#include "row_rules.hpp"

namespace nuvgen {

std::string c_base(std::string const& b) {
    if (b == "text") return "const char*";
    if (b == "uchar") return "unsigned char";
    if (b == "ptr") return "void*";
    if (b == "cptr") return "const void*";
    if (b == "intptr") return "intptr_t";
    return b;
}

std::string c_type(param const& p) {
    switch (p.f) {
    case param::self:
    case param::component:
    // Handles and input wrappers travel as plain int ids; self_address and output wrappers are
    // int* because the host writes an id back.
    case param::wrapper_in: return "int";
    case param::self_address:
    case param::wrapper_out: return "int*";
    case param::value: return c_base(p.base);
    case param::out: return c_base(p.base) + "*";
    case param::array: return (p.constant ? "const " : "") + c_base(p.base) + "*";
    case param::text_list: return "const char* const*";
    }
    // Reached only by a form value outside the enum; it keeps every path returning a value.
    return "int";
}

std::string c_params(row const& r, bool names) {
    std::string s;
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        if (i) s += ", ";
        s += c_type(r.params[i]);
        if (names) s += " " + r.params[i].name;
    }
    // An empty list becomes "void" only in a named prototype, because in C an empty "()" does not
    // declare a function without parameters.
    return s.empty() ? (names ? "void" : "") : s;
}

std::string args_of(row const& r) {
    std::string s;
    for (std::size_t i = 0; i < r.params.size(); ++i) s += (i ? ", " : "") + r.params[i].name;
    return s;
}

bool has_self(row const& r) {
    for (auto const& p : r.params)
        if (p.f == param::self || p.f == param::self_address) return true;
    return false;
}

bool moves_self(row const& r) {
    for (auto const& p : r.params)
        if (p.f == param::self_address) return true;
    return false;
}

bool wrapped(row const& r) {
    return r.cls.name != "none" && r.wrap == "gen";
}

bool is_free(row const& r) {
    return r.cls.name == "-";
}

// Works on the name after the prefix: with word "container", "container_get_width" loses its
// leading word and gives "get_width". "get_containers" is left unchanged, because the match must
// end at '_' or at the end of the name.
std::string method_of(row const& r) {
    if (!r.method.empty()) return r.method;
    std::string rest = r.name.substr(r.prefix.size());
    std::string const& w = r.cls.word;
    if (r.prefix != "_api__" || w.empty()) return rest;
    if (rest.compare(0, w.size() + 1, w + "_") == 0) return rest.substr(w.size() + 1);
    // The word inside the name, as a whole word: "get_container_name" gives "get_name".
    for (std::size_t at = rest.find("_" + w); at != std::string::npos; at = rest.find("_" + w, at + 1)) {
        std::size_t end = at + 1 + w.size();
        if (end == rest.size() || rest[end] == '_') return rest.substr(0, at) + rest.substr(end);
    }
    return rest;
}

int width_of(param const& p) {
    // An array with its length given elsewhere counts as one value.
    return p.f == param::array ? (p.length ? p.length : 1) : 1;
}

std::size_t trailing_outs(row const& r) {
    std::size_t n = 0;
    for (auto it = r.params.rbegin(); it != r.params.rend(); ++it) {
        // Const arrays are inputs, so they stop the count. For (self, int i, float& x, float& y)
        // the result is 2.
        bool out = it->f == param::out || it->f == param::wrapper_out || (it->f == param::array && !it->constant);
        if (!out) break;
        ++n;
    }
    return n;
}

void keys_and_values(row const& r, std::size_t values, std::vector<param const*>& keys,
                     std::vector<param const*>& vals) {
    std::vector<param const*> rest;
    for (auto const& p : r.params)
        if (p.f != param::self && p.f != param::self_address && p.f != param::component) rest.push_back(&p);
    if (values > rest.size()) fail(r.line, "fewer parameters than values");
    // For (self, int i, float& x, float& y) with values 2, the keys are {i} and the values are {x,
    // y}.
    keys.assign(rest.begin(), rest.end() - static_cast<long>(values));
    vals.assign(rest.end() - static_cast<long>(values), rest.end());
}

std::string verb_free(std::string const& name, std::string const& prefix, std::string const& verb) {
    std::string rest = name.substr(prefix == "_api_camera_" ? 6 : prefix.size());
    // With verb "get", "get_width" gives "width", "x_get_width" gives "x_width", and "width" gives
    // "".
    if (rest.compare(0, verb.size() + 1, verb + "_") == 0) return rest.substr(verb.size() + 1);
    std::size_t at = rest.find("_" + verb + "_");
    if (at == std::string::npos) return "";
    return rest.substr(0, at) + rest.substr(at + verb.size() + 1);
}

namespace {

// The name with the verb "from" replaced by "to" ("" when "from" is not its verb).
std::string partner(std::string const& name, std::string const& prefix, std::string const& from,
                    std::string const& to) {
    std::size_t start = prefix.size();
    // At the start the verb is found as "get_"; elsewhere it is found as "_get_" and at is moved
    // past the '_': "_api__x_get_w" becomes "_api__x_set_w".
    std::size_t at = name.compare(start, from.size() + 1, from + "_") == 0 ? start : name.find("_" + from + "_", start);
    if (at == std::string::npos) return "";
    if (at != start) ++at;
    return name.substr(0, at) + to + name.substr(at + from.size());
}

bool acts_otherwise(row const& r) {
    return !r.acts.empty() || !r.count_key.empty() || !r.sub_op.empty() || !r.anim_op.empty();
}

}  // namespace

pairing find_pairs(table const& t, bool with_hand) {
    pairing p;
    for (auto const& r : t.rows) {
        // Rows with acts, a count, a part operation or an animation operation are not value pairs,
        // so they are not given a partner.
        if ((r.hand && !with_hand) || acts_otherwise(r)) continue;
        auto other = t.by_name.find(partner(r.name, r.prefix, "get", "set"));
        if (other == t.by_name.end()) continue;
        p.setter_of_getter[r.id] = other->second;
        p.getter_of_setter[other->second] = r.id;
    }
    return p;
}

}  // namespace nuvgen
