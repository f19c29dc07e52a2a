// The three coordinates of transformations and cameras, read and written through an object's
// handle when it is of the kind asked for (0 otherwise), and the matrices a container's
// transformations make. Host thread only.
#pragma once

#include "host_state.hpp"

namespace nuvhost {

int get3(int handle, kind k, float* x, float* y, float* z);
int set3(int handle, kind k, float x, float y, float z);
// The container's own transformation as a column-major matrix: translated by its position,
// rotated about x, y and z by its rotation (degrees) and scaled by its scaling; false for a
// handle that names no container.
bool local_matrix(int container, float out[16]);
// The same multiplied from the outermost container down to this one.
bool world_matrix(int container, float out[16]);
void multiply_matrices(const float a[16], const float b[16], float out[16]);

}  // namespace nuvhost
