// libnuvhost's exports (host_exports.cpp): the table of the functions' names, and each function
// with its own C signature, which hands its arguments to its dispatch row or counts the call and
// calls its hand-written body.
#include "outputs.hpp"
#include "row_rules.hpp"

namespace nuvgen {
namespace {

void write_function_list(table const& t, std::ostream& out) {
    out << "namespace nuvhost {\n\nconst host_function host_functions[] = {\n";
    for (auto const& r : t.rows)
        out << "    {\"" << r.name << "\", \"" << r.family << "\", \"" << r.cls.name << "\", " << (has_self(r) ? 1 : 0)
            << "},\n";
    out << "};\nconst std::size_t host_function_count = " << t.rows.size() << ";\n\n}  // namespace nuvhost\n\n";
}

// dispatch_row: the row's index in the dispatch rows (the functions not written by hand).
void write_function(row const& r, int dispatch_row, std::ostream& out) {
    out << "int " << r.name << "(" << c_params(r, true) << ") {\n";
    if (r.hand)
        out << "    nuvhost::count_call(" << r.id << ");\n    return nuvhost::hand::" << r.name << "(" << args_of(r)
            << ");\n";
    else
        out << "    return nuvhost::rows::run(" << dispatch_row << ", {" << args_of(r) << "});\n";
    out << "}\n\n";
}

}  // namespace

void write_exports(table const& t, std::ostream& out) {
    out << generated_note("//",
                          "every host function, counted, then done over the scene by its dispatch row (host_rows.cpp, "
                          "read by nuv/src/table_rows.cpp) or by its hand-written body. Host thread only.",
                          false)
        << "#include \"nuv/host.h\"\n\n#include \"host_hand.hpp\"\n#include \"table_rows.hpp\"\n#include "
           "\"value_store.hpp\"\n\n";
    write_function_list(t, out);
    out << "extern \"C\" {\n\n";
    int dispatch_row = 0;
    for (auto const& r : t.rows) {
        write_function(r, dispatch_row, out);
        if (!r.hand) ++dispatch_row;
    }
    out << "}  // extern \"C\"\n";
}

}  // namespace nuvgen
