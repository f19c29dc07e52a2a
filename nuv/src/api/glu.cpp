// The host interface: the GLU pair that maps between object and window coordinates through a
// model and a projection matrix (4x4, column-major). Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"

#include <cmath>

using namespace nuvhost;

namespace {

// 4x4 column-major helpers for the GLU pair.
void multiply(const double a[16], const double b[16], double out[16]) {
    // out = a·b, with element (row r, column c) stored at c*4+r. So multiply(projection, model)
    // applies the model matrix first, as gluProject does.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

// This is Gauss-Jordan elimination with partial pivoting on the row-major block [M | I]. It
// returns false only when the best pivot is exactly zero; a nearly singular matrix still passes.
bool invert(const double m[16], double out[16]) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        int best = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
        if (a[best][col] == 0) return false;
        for (int c = 0; c < 8; ++c) std::swap(a[col][c], a[best][c]);
        double pivot = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= pivot;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double factor = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= factor * a[col][c];
        }
    }
    // The right half now holds the inverse, and it is copied back in column-major order.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[c * 4 + r] = a[r][c + 4];
    return true;
}

// out = m·in, for a column vector.
void transform(const double m[16], const double in[4], double out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

}  // namespace

namespace nuvhost::hand {

// The point goes from object space to eye space, then to clip space, and is divided by w;
// normalized −1..1 is then mapped onto the viewport. For example, with viewport {0,0,800,600}, a
// normalized x of 0 gives wx 400. Depth is mapped to 0..1. The result is 0 when w is 0.
int nuvGL_gluProject(double ox, double oy, double oz, const double model[16], const double projection[16],
                     const int viewport[4], double* wx, double* wy, double* wz) {
    double in[4] = {ox, oy, oz, 1}, eye[4], clip[4];
    transform(model, in, eye);
    transform(projection, eye, clip);
    if (clip[3] == 0) return 0;
    for (int i = 0; i < 3; ++i) clip[i] /= clip[3];
    *wx = viewport[0] + (clip[0] + 1) * viewport[2] / 2;
    *wy = viewport[1] + (clip[1] + 1) * viewport[3] / 2;
    *wz = (clip[2] + 1) / 2;
    return 1;
}

// This reverses gluProject through the inverse of projection·model. It fails on a singular matrix,
// on a viewport with zero width or height, or when w comes out 0.
int nuvGL_gluUnProject(double wx, double wy, double wz, const double model[16], const double projection[16],
                       const int viewport[4], double* ox, double* oy, double* oz) {
    double both[16], inverse[16];
    multiply(projection, model, both);
    if (!invert(both, inverse) || viewport[2] == 0 || viewport[3] == 0) return 0;
    double in[4] = {(wx - viewport[0]) * 2 / viewport[2] - 1, (wy - viewport[1]) * 2 / viewport[3] - 1, wz * 2 - 1, 1};
    double out[4];
    transform(inverse, in, out);
    if (out[3] == 0) return 0;
    *ox = out[0] / out[3];
    *oy = out[1] / out[3];
    *oz = out[2] / out[3];
    return 1;
}

}  // namespace nuvhost::hand
