// The host interface: geometry a plug-in builds (a geometry, its meshes and vertices), kept in
// the record. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"

using namespace nuvhost;

namespace nuvhost::hand {

int koNewGeom(const char* name, int a, int b, int c, int d) {
    geometry_record g;
    g.name = text_or(name);
    g.arguments = {a, b, c, d};
    host().rec.geometries.push_back(g);
    return 1;
}

int koNewMesh(int kind) {
    if (host().rec.geometries.empty()) return 0;
    host().rec.geometries.back().meshes.push_back(kind);
    return 1;
}

int koVertex(float x, float y, float z) {
    if (host().rec.geometries.empty()) return 0;
    host().rec.geometries.back().vertices.push_back({x, y, z});
    return 1;
}

int koEndGeom(void) {
    if (host().rec.geometries.empty()) return 0;
    host().rec.geometries.back().ended = true;
    return 1;
}

}  // namespace nuvhost::hand
