// The values of objects by kind (see object_values.hpp). Host thread only.
#include "object_values.hpp"

namespace nuvhost {

int get3(int handle, kind k, float* x, float* y, float* z) {
    object* o = find(handle, k);
    if (!o) return 0;
    if (x) *x = o->xyz[0];
    if (y) *y = o->xyz[1];
    if (z) *z = o->xyz[2];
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

int get_property(int handle, kind k, const char* name, float* out, std::size_t count) {
    object* o = find(handle, k);
    if (!o) return 0;
    auto const& values = o->properties[name];
    for (std::size_t i = 0; i < count; ++i) out[i] = i < values.size() ? values[i] : 0.0f;
    return 1;
}

int set_property(int handle, kind k, const char* name, std::vector<float> values) {
    object* o = find(handle, k);
    if (!o) return 0;
    o->properties[name] = std::move(values);
    return 1;
}

}  // namespace nuvhost
