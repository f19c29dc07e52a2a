// The values of transformations, cameras, materials, textures and scenes: three coordinates, or
// named lists of floats, read and written through an object's handle when it is of the kind
// asked for (0 otherwise). Host thread only.
#pragma once

#include "host_state.hpp"

#include <cstddef>
#include <vector>

namespace nuvhost {

int get3(int handle, kind k, float* x, float* y, float* z);
int set3(int handle, kind k, float x, float y, float z);
// The named values, count of them (0 for those missing).
int get_property(int handle, kind k, const char* name, float* out, std::size_t count);
int set_property(int handle, kind k, const char* name, std::vector<float> values);

}  // namespace nuvhost
