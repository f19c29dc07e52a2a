// The host interface: transformations (position, rotation, scaling), materials and textures.
// Host thread only.
#include "nuv/host.h"

#include "host_state.hpp"
#include "journal_text.hpp"
#include "object_values.hpp"

using namespace nuvhost;

extern "C" {

int _api__get_position(int p, float* x, float* y, float* z) {
    return get3(p, kind::position, x, y, z);
}
int _api__set_position(int p, float x, float y, float z) {
    return set3(p, kind::position, x, y, z);
}
int _api__get_rotation(int r, float* x, float* y, float* z) {
    return get3(r, kind::rotation, x, y, z);
}
int _api__set_rotation(int r, float x, float y, float z) {
    return set3(r, kind::rotation, x, y, z);
}
int _api__get_scaling(int s, float* x, float* y, float* z) {
    return get3(s, kind::scaling, x, y, z);
}
int _api__set_scaling(int s, float x, float y, float z) {
    return set3(s, kind::scaling, x, y, z);
}

#define NUV_MATERIAL_RGB(op)                                           \
    int _api__get_material_##op(int m, float* r, float* g, float* b) { \
        float v[3];                                                    \
        if (!get_property(m, kind::material, #op, v, 3)) return 0;     \
        *r = v[0], *g = v[1], *b = v[2];                               \
        return 1;                                                      \
    }                                                                  \
    int _api__set_material_##op(int m, float r, float g, float b) {    \
        return set_property(m, kind::material, #op, {r, g, b});        \
    }
NUV_MATERIAL_RGB(color)
NUV_MATERIAL_RGB(ambient)
NUV_MATERIAL_RGB(diffuse)
NUV_MATERIAL_RGB(specular)
NUV_MATERIAL_RGB(emission)
#undef NUV_MATERIAL_RGB

#define NUV_ONE_VALUE(family, op, type, k)                           \
    int _api__get_##family##_##op(int h, type* out) {                \
        float v;                                                     \
        if (!out || !get_property(h, k, #op, &v, 1)) return 0;       \
        *out = static_cast<type>(v);                                 \
        return 1;                                                    \
    }                                                                \
    int _api__set_##family##_##op(int h, type value) {               \
        return set_property(h, k, #op, {static_cast<float>(value)}); \
    }
NUV_ONE_VALUE(material, enlighted, int, kind::material)
NUV_ONE_VALUE(material, alpha, float, kind::material)
NUV_ONE_VALUE(material, shininess, float, kind::material)
NUV_ONE_VALUE(texture, map_type, int, kind::texture)
NUV_ONE_VALUE(texture, wrap_type, int, kind::texture)
#undef NUV_ONE_VALUE

}  // extern "C"
