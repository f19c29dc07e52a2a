// The record of what the plug-ins asked of the host, as tests and the nuv program read it
// back, printed with the console's lines. Host thread only.
#include "nuv/stand_in.hpp"

#include "host_state.hpp"

#include <sstream>

namespace nuvhost {

record& the_record() {
    return host().rec;
}

std::string print_record() {
    std::ostringstream out;
    record const& r = host().rec;
    for (auto const& line : r.journal) out << "host: " << line << "\n";
    for (auto const& line : r.commands) out << "command: " << line << "\n";
    for (auto const& line : r.errors) out << "error: " << line << "\n";
    for (auto const& line : r.editor) out << "editor: " << line << "\n";
    for (auto const& line : r.dispatches) out << "dispatch: " << line << "\n";
    for (auto const& g : r.geometries) {
        out << "geometry: " << g.name << " meshes " << g.meshes.size() << " vertices " << g.vertices.size()
            << (g.ended ? "" : " (not ended)") << "\n";
        for (auto const& v : g.vertices) out << "  vertex " << v[0] << " " << v[1] << " " << v[2] << "\n";
    }
    if (r.redraws) out << "redraws: " << r.redraws << "\n";
    std::istringstream console(console_text());
    for (std::string line; std::getline(console, line);) out << "console: " << line << "\n";
    return out.str();
}

}  // namespace nuvhost
