// Reads host_functions.table: directives (@family, @class), rows NAME(PARAMETERS) and their
// clauses after a colon.
#include "table.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace nuvgen {

void fail(int line, std::string const& why) {
    std::cerr << "host_functions.table:" << line << ": " << why << "\n";
    std::exit(1);
}

namespace {

// Only spaces and tabs count as blanks; "  a b\t" gives "a b", and an all-blank string gives "".
std::string trim(std::string s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Each part is trimmed, and getline drops a final empty part: "a,,b," gives {"a", "", "b"}, and ""
// gives no parts at all.
std::vector<std::string> split(std::string const& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) parts.push_back(trim(part));
    return parts;
}

std::vector<std::string> words(std::string const& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Skips the first word, the directive itself, and ignores words without '='; a repeated key keeps
// its last value. "@family f 3 prefix=_api_x_ class=c" gives {class: c, prefix: _api_x_}.
std::map<std::string, std::string> options_of(std::vector<std::string> const& w) {
    std::map<std::string, std::string> o;
    for (std::size_t i = 1; i < w.size(); ++i) {
        std::size_t eq = w[i].find('=');
        if (eq != std::string::npos) o[w[i].substr(0, eq)] = w[i].substr(eq + 1);
    }
    return o;
}

// The base types a value, an output or an array may name; read_param rejects any other, and
// read_array strips a leading 'c' only when the rest is one of these.
const std::set<std::string> bases = {"int", "float", "double", "text", "uchar", "ptr", "cptr", "intptr"};

// T[N] or cT[N]: T* or const T*, N values (0 for a length given elsewhere).
void read_array(param& p, std::string const& t) {
    // The caller has checked that ']' is the last character, so the length lies between '[' and
    // that end: "cfloat[3]" gives const float with 3 values, "int[]" gives length 0.
    std::size_t open = t.find('[');
    p.f = param::array;
    p.base = t.substr(0, open);
    // "cptr" is itself a base, so it stays as it is rather than becoming a constant "ptr".
    if (p.base[0] == 'c' && bases.count(p.base.substr(1)) && p.base != "cptr") {
        p.constant = true;
        p.base = p.base.substr(1);
    }
    std::string n = t.substr(open + 1, t.size() - open - 2);
    p.length = n.empty() ? 0 : std::atoi(n.c_str());
}

// The order of the tests matters: "ctext[]" is caught before the generic array branch, so it
// becomes a text list rather than a const text array. "@camera&" gives an output wrapper of class
// "camera"; "@camera" gives an input wrapper.
void read_type(param& p, std::string const& t) {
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
        read_array(p, t);
    } else if (t.back() == '&') {
        p.f = param::out;
        p.base = t.substr(0, t.size() - 1);
    } else {
        p.base = t;
    }
}

// Each comma-separated piece must be exactly a type and a name, as in "float& x".
param read_param(std::string const& text, int line) {
    std::vector<std::string> w = words(text);
    if (w.size() != 2) fail(line, "a parameter is a type and a name: " + text);
    param p;
    p.name = w[1];
    read_type(p, w[0]);
    // Only these forms carry a base; self, component, the wrapper forms and text lists are not
    // checked against the base types.
    if ((p.f == param::value || p.f == param::out || p.f == param::array) && !bases.count(p.base))
        fail(line, "unknown type " + w[0]);
    return p;
}

// Every word after "act" is KEY=VALUES: "act show=1,$2" adds {"show", {"1", "$2"}}.
void read_acts(row& r, std::vector<std::string> const& w) {
    for (std::size_t i = 1; i < w.size(); ++i) {
        std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) fail(r.line, "act KEY=VALUES");
        r.acts.push_back({w[i].substr(0, eq), split(w[i].substr(eq + 1), ',')});
    }
}

// One clause: a word, then as many further words as the clause takes.
void read_clause(row& r, std::string const& clause) {
    // A blank clause, such as one left by a trailing ';', adds nothing.
    std::vector<std::string> w = words(clause);
    if (w.empty()) return;
    std::string const& c = w[0];
    // "hand" counts only when it stands alone.
    if (c == "hand" && w.size() == 1) {
        r.hand = true;
    } else if (c == "noguard" || c == "nopair" || c == "flag") {
        (c == "noguard" ? r.noguard : c == "nopair" ? r.nopair : r.flag) = true;
    } else if (c == "act") {
        read_acts(r, w);
    } else if (c == "sub" && w.size() == 3) {
        r.sub_op = w[1];
        r.sub_kind = w[2];
    } else if (c == "default" && w.size() == 2) {
        r.defaults = split(w[1], ',');
    } else if (w.size() == 2 && (c == "wrap" || c == "count" || c == "anim" || c == "method")) {
        (c == "wrap" ? r.wrap : c == "count" ? r.count_key : c == "anim" ? r.anim_op : r.method) = w[1];
    } else {
        // A known word with the wrong number of further words ends up here as well, so "sub get"
        // fails in the same way as a misspelt word.
        fail(r.line, "unknown clause: " + clause);
    }
}

// The state of reading: the family and class the rows that follow belong to.
struct reader {
    // The table under construction, moved out once the whole file has been read.
    table t;
    // Every row name must start with this prefix; each @family resets it, from its prefix= option
    // or to "_api__".
    std::string prefix = "_api__";
    // The class stamped on each row that follows; @family sets it from its options, and @class
    // replaces it without touching the family or the prefix.
    clazz current;

    void directive(std::string const& text, int line) {
        std::vector<std::string> w = words(text);
        auto o = options_of(w);
        if (w[0] == "@family") {
            if (w.size() < 3) fail(line, "@family KEY COUNT ...");
            // The expected count is stored here and checked only after the last line, when the
            // family's rows are all known.
            t.families.push_back({w[1], std::atoi(w[2].c_str()), line, {}});
            prefix = o.count("prefix") ? o["prefix"] : "_api__";
            current = clazz{o["class"], o["word"], o["kind"], o["guard"], o["require"]};
        } else if (w[0] == "@class") {
            if (t.families.empty()) fail(line, "@class outside a family");
            current = clazz{w[1], o["word"], o["kind"], o["guard"], o["require"]};
        } else {
            fail(line, "unknown directive " + w[0]);
        }
        // This check runs after both directives, so a @family without class= and kind= fails just
        // as a bare @class does.
        if (current.name.empty() || current.kind.empty()) fail(line, "class and kind are needed");
    }

    void function_row(std::string const& text, int line) {
        if (t.families.empty()) fail(line, "a row outside a family");
        row r;
        r.line = line;
        r.family = t.families.back().key;
        r.prefix = prefix;
        r.cls = current;
        // Uses the first '(' and the first ')', so everything after that ')' is taken as clauses.
        std::size_t open = text.find('('), close = text.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open) fail(line, "NAME(PARAMETERS)");
        r.name = trim(text.substr(0, open));
        if (r.name.compare(0, prefix.size(), prefix) != 0) fail(line, r.name + " does not start with " + prefix);
        std::string inside = trim(text.substr(open + 1, close - open - 1));
        // Empty parentheses mean a function with no parameters.
        if (!inside.empty())
            for (auto const& p : split(inside, ',')) r.params.push_back(read_param(p, line));
        std::string rest = trim(text.substr(close + 1));
        // Anything after the parameters must start with ':'; the clauses themselves are separated
        // by ';'.
        if (!rest.empty() && rest[0] != ':') fail(line, "clauses follow a colon");
        if (!rest.empty())
            for (auto const& clause : split(rest.substr(1), ';')) read_clause(r, clause);
        add(std::move(r));
    }

    void add(row r) {
        // Names are unique across the whole table, not just within a family.
        if (t.by_name.count(r.name)) fail(r.line, r.name + " is in the table twice");
        // The id is taken before the push, so it always equals the row's index in t.rows.
        r.id = static_cast<int>(t.rows.size());
        t.by_name[r.name] = r.id;
        t.families.back().rows.push_back(r.id);
        t.rows.push_back(std::move(r));
    }

    void check_counts() const {
        // A family whose row count differs from its declared count is reported at its @family
        // line.
        for (auto const& f : t.families)
            if (static_cast<int>(f.rows.size()) != f.count)
                fail(f.line, "family " + f.key + " holds " + std::to_string(f.rows.size()) + " functions, not " +
                                 std::to_string(f.count));
    }
};

}  // namespace

table read_table(std::string const& path) {
    std::ifstream in(path);
    if (!in) fail(0, "cannot read " + path);
    reader r;
    int line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        text = trim(text);
        // Blank lines and lines starting with '#' are skipped but still counted, so the reported
        // line numbers match the file.
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '@')
            r.directive(text, line);
        else
            r.function_row(text, line);
    }
    r.check_counts();
    return std::move(r.t);
}

}  // namespace nuvgen
