// The C declarations of the host interface (nuv/host_functions.h, included by nuv/host.h) and
// of the hand-written bodies the exports call (host_hand.hpp).
#include "outputs.hpp"
#include "row_rules.hpp"

namespace nuvgen {

// Every function is declared as returning int, family by family in the table's order, inside an
// extern "C" block when the header is compiled as C++.
void write_declarations(table const& t, std::ostream& out) {
    out << generated_note(" *", "the host's C functions, by family.", true)
        << "#ifndef NUV_HOST_FUNCTIONS_H\n#define NUV_HOST_FUNCTIONS_H\n\n"
           "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    for (auto const& f : t.families) {
        // Each family opens with a comment giving its key and its declared count.
        out << "/* " << f.key << " (" << f.count << ") */\n";
        for (int id : f.rows) {
            row const& r = t.rows[static_cast<std::size_t>(id)];
            out << "NUV_HOST_API int " << r.name << "(" << c_params(r, true) << ");\n";
        }
        out << "\n";
    }
    out << "#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
}

// Only rows marked "hand" are declared, without parameter names, inside nuvhost::hand; cstdint is
// included for intptr_t, which c_base uses.
void write_hand_declarations(table const& t, std::ostream& out) {
    out << generated_note("//",
                          "the host functions written by hand in nuv/src/api/, which the exports call after counting "
                          "the call. Host thread only.",
                          true)
        << "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace nuvhost::hand {\n\n";
    for (auto const& r : t.rows)
        if (r.hand) out << "int " << r.name << "(" << c_params(r, false) << ");\n";
    out << "\n}  // namespace nuvhost::hand\n";
}

}  // namespace nuvgen
