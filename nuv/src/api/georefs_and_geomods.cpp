// The host interface by hand: a georef's conversions, change id, copy and reset, and a geometry
// modifier's meshes and vertices (their values are the value store's, keyed by mesh and
// vertex numbers, which adding and deleting keep dense). Host thread only.
#include "nuv/host.h"

#include "georef_math.hpp"
#include "host_hand.hpp"
#include "host_state.hpp"
#include "value_store.hpp"

#include <cstdlib>

using namespace nuvhost;

namespace {

// The six conversions share this. It returns 0 when the handle names no georef or an output
// pointer is null, and otherwise passes on what the georef math returns. When to_plane is set, a
// and b are longitude and latitude; otherwise they are plane coordinates.
int convert(int georef, georef_plane plane, bool to_plane, double a, double b, double* x, double* y) {
    object* g = find(georef, kind::georef);
    if (!g || !x || !y) return 0;
    return to_plane ? georef_from_lonlat(*g, plane, a, b, *x, *y) : georef_to_lonlat(*g, plane, a, b, *x, *y);
}

// Returns the first number stored under key, cut to an int. The empty list is what read_values
// gets to fall back on when the key holds nothing.
int count_at(object& m, std::string const& key) {
    static const std::vector<stored_value> none;
    return static_cast<int>(number_at(read_values(m, key, none), 0));
}

// Renumbers the geometry modifier's keyed values after a mesh (position 0 of the key) or a
// vertex of a mesh (position 1) is taken out: that one's values go, the later ones move down.
void take_out(object& m, std::size_t position, int mesh, int index) {
    // The renamed keys go into a new map rather than being renamed in place, so a key moved down
    // cannot land on an entry the loop has yet to reach. The values are moved out of m.values, and
    // the whole map is replaced at the end.
    std::map<std::string, std::vector<stored_value>> kept;
    for (auto& [key, values] : m.values) {
        std::size_t open = key.find('[');
        // Keys without a bracketed index, such as geomod_mesh_count, are left as they are.
        if (open == std::string::npos) {
            kept[key] = std::move(values);
            continue;
        }
        std::vector<int> numbers;
        // This reads each number after '['. For example, "geomod_vertex[2,5]" gives {2, 5}. atoi
        // stops at ',' or ']', and find_first_of steps past that sign, so the loop ends after the
        // closing bracket.
        for (std::size_t at = open + 1; at < key.size();) {
            numbers.push_back(std::atoi(key.c_str() + at));
            at = key.find_first_of(",]", at) + 1;
        }
        std::string base = key.substr(0, open);
        // When a vertex is taken out, only keys with a mesh number and a vertex number for that
        // mesh are renumbered. Keys with one number, such as that mesh's vertex count and its
        // type, are kept as they are.
        if (position == 1 && (numbers.size() < 2 || numbers[0] != mesh)) {
            kept[key] = std::move(values);
            continue;
        }
        // Deleting index 1 drops [1], moves [2] to [1] and leaves [0] alone. For a mesh, position
        // 0 also catches that mesh's type, its vertex count and its vertices.
        if (numbers[position] == index) continue;
        if (numbers[position] > index) --numbers[position];
        // The key is rebuilt in the same bracketed, comma-separated form that the loop above
        // parses.
        std::string renamed = base + "[";
        for (std::size_t i = 0; i < numbers.size(); ++i) renamed += (i ? "," : "") + std::to_string(numbers[i]);
        kept[renamed + "]"] = std::move(values);
    }
    m.values = std::move(kept);
}

}  // namespace

namespace nuvhost::hand {

int _api__georef_lonlat_to_xy(int g, double longitude, double latitude, double* x, double* y) {
    return convert(g, georef_plane::plain, true, longitude, latitude, x, y);
}
int _api__georef_xy_to_lonlat(int g, double x, double y, double* longitude, double* latitude) {
    return convert(g, georef_plane::plain, false, x, y, longitude, latitude);
}
int _api__georef_lonlat_to_normalized(int g, double longitude, double latitude, double* x, double* y) {
    return convert(g, georef_plane::normalized, true, longitude, latitude, x, y);
}
int _api__georef_normalized_to_lonlat(int g, double x, double y, double* longitude, double* latitude) {
    return convert(g, georef_plane::normalized, false, x, y, longitude, latitude);
}
int _api__georef_lonlat_to_model(int g, double longitude, double latitude, double* x, double* y) {
    return convert(g, georef_plane::model, true, longitude, latitude, x, y);
}
int _api__georef_model_to_lonlat(int g, double x, double y, double* longitude, double* latitude) {
    return convert(g, georef_plane::model, false, x, y, longitude, latitude);
}

// Every value set on the georef changes its id.
int _api__georef_get_change_id(int georef, int* id) {
    // Copy and reset each raise the id by one, whatever the values were before.
    object* g = find(georef, kind::georef);
    if (!g || !id) return 0;
    *id = g->changes;
    return 1;
}

// All of the georef's values are replaced by the source's, and the source is left as it was. This
// counts as a single change, even when source and georef are the same handle.
int _api__georef_copy_from(int georef, int source) {
    object* g = find(georef, kind::georef);
    object* s = find(source, kind::georef);
    if (!g || !s) return 0;
    g->values = s->values;
    ++g->changes;
    return 1;
}

int _api__georef_reset(int georef) {
    object* g = find(georef, kind::georef);
    if (!g) return 0;
    g->values.clear();
    ++g->changes;
    return 1;
}

// The new mesh takes index n, which is the current count. With two meshes, for example, its type
// goes under index 2 and the count becomes 3.
int _api__geomod_add_mesh(int geomod, int type) {
    object* m = find(geomod, kind::geomod);
    if (!m) return 0;
    int n = count_at(*m, "geomod_mesh_count");
    write_values(*m, "geomod_mesh_type" + key_suffix({std::to_string(n)}), {number_value(type)});
    write_values(*m, "geomod_mesh_count", {number_value(n + 1)});
    return 1;
}

int _api__geomod_delete_mesh(int geomod, int mesh) {
    object* m = find(geomod, kind::geomod);
    // The count is read again after take_out. The count key has no index, so take_out leaves it
    // unchanged, and this line lowers it by one.
    if (!m || mesh < 0 || mesh >= count_at(*m, "geomod_mesh_count")) return 0;
    take_out(*m, 0, mesh, mesh);
    write_values(*m, "geomod_mesh_count", {number_value(count_at(*m, "geomod_mesh_count") - 1)});
    return 1;
}

int _api__geomod_add_vertex(int geomod, int mesh, float x, float y, float z) {
    object* m = find(geomod, kind::geomod);
    // The vertex is added at the end of that mesh's list: at index n, as three numbers, with the
    // mesh's own vertex count then raised.
    if (!m || mesh < 0 || mesh >= count_at(*m, "geomod_mesh_count")) return 0;
    std::string count = "geomod_vertex_count" + key_suffix({std::to_string(mesh)});
    int n = count_at(*m, count);
    write_values(*m, "geomod_vertex" + key_suffix({std::to_string(mesh), std::to_string(n)}),
                 {number_value(x), number_value(y), number_value(z)});
    write_values(*m, count, {number_value(n + 1)});
    return 1;
}

int _api__geomod_delete_vertex(int geomod, int mesh, int vertex) {
    object* m = find(geomod, kind::geomod);
    if (!m) return 0;
    std::string count = "geomod_vertex_count" + key_suffix({std::to_string(mesh)});
    int n = count_at(*m, count);
    // Only the vertex number is checked, against the vertex count of that mesh.
    if (vertex < 0 || vertex >= n) return 0;
    take_out(*m, 1, mesh, vertex);
    write_values(*m, count, {number_value(n - 1)});
    return 1;
}

int _api__geomod_clear(int geomod) {
    object* m = find(geomod, kind::geomod);
    if (!m) return 0;
    // This also drops every mesh and vertex count. The modifier has no change counter to raise,
    // unlike a georef.
    m->values.clear();
    return 1;
}

}  // namespace nuvhost::hand
