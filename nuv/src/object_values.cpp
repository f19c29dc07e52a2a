// The coordinates and matrices of objects (see object_values.hpp). Host thread only.
#include "object_values.hpp"

#include <cmath>

namespace nuvhost {

int get3(int handle, kind k, float* x, float* y, float* z) {
    object* o = find(handle, k);
    // All three out pointers must be non-null; otherwise nothing is written and 0 is returned.
    if (!o || !x || !y || !z) return 0;
    *x = o->xyz[0];
    *y = o->xyz[1];
    *z = o->xyz[2];
    return 1;
}

int set3(int handle, kind k, float x, float y, float z) {
    object* o = find(handle, k);
    if (!o) return 0;
    o->xyz[0] = x;
    o->xyz[1] = y;
    o->xyz[2] = z;
    return 1;
}

void multiply_matrices(const float a[16], const float b[16], float out[16]) {
    // The column-major product a·b is built in a scratch array first, so out may be a or b, which
    // local_matrix and world_matrix rely on.
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

bool local_matrix(int container, float out[16]) {
    object* c = find(container, kind::container);
    if (!c) return false;
    // at throws std::out_of_range if any of the three transformations is no longer live.
    float const* p = host().objects.at(c->position).xyz;
    float const* r = host().objects.at(c->rotation).xyz;
    float const* s = host().objects.at(c->scaling).xyz;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p[0], p[1], p[2], 1};
    // Rotations are multiplied on the right in x, y, z order, giving T·Rx·Ry·Rz, then ·S. For 90
    // degrees about z, co is near 0 and si is 1, so x maps onto y.
    for (int axis = 0; axis < 3; ++axis) {
        double a = r[axis] * 0.017453292519943295;
        float co = static_cast<float>(std::cos(a)), si = static_cast<float>(std::sin(a));
        float rot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        int i = (axis + 1) % 3, j = (axis + 2) % 3;
        rot[i * 4 + i] = co;
        rot[i * 4 + j] = si;
        rot[j * 4 + i] = -si;
        rot[j * 4 + j] = co;
        multiply_matrices(m, rot, m);
    }
    float scale[16] = {s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, 0, 0, 0, 1};
    multiply_matrices(m, scale, out);
    return true;
}

bool world_matrix(int container, float out[16]) {
    if (!local_matrix(container, out)) return false;
    // Walking up through the parents, each parent's local matrix goes on the left, so the
    // outermost ends leftmost; the walk stops at a parent that is not a live container.
    for (object* c = find(container, kind::container); c && c->parent >= 0; c = find(c->parent, kind::container)) {
        float parent[16];
        if (!local_matrix(c->parent, parent)) break;
        multiply_matrices(parent, out, out);
    }
    return true;
}

}  // namespace nuvhost
