/*
 * Provides column-major 4x4 float matrices, with row r, column c stored at m[4*c + r], along with
 * 2D and 3D vectors and quaternions. translate, scale, the rotations and multiply all
 * post-multiply the current matrix, so the last call is the first to act on a point.
 * vec3::transform applies a matrix to a point taken with w = 1. Free functions cover plane, line
 * and polygon geometry, Euler-angle extraction and two Gaussian-elimination solvers. Screen
 * projection and unprojection go through the host's GLU-style calls, and scene accessors move s2v
 * positions.
 */
#include "nuvutil/math.hpp"

#include "nuv/host.h"
#include "nuvutil/objects.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace nuvutil {

namespace {

constexpr double to_radians = 0.017453292519943295;
constexpr float to_degrees = 57.29578f;
constexpr double to_degrees_precise = 57.29577951308232;
constexpr double pi = 3.141592653589793;

// Determinant of the 3x3 matrix with rows (a b c), (d e f), (g h i), expanded along the first row.
float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Element of row r, column c.
float& at(matrix& m, int r, int c) {
    return m.m[4 * c + r];
}
float at(matrix const& m, int r, int c) {
    return m.m[4 * c + r];
}

// A sine and a cosine to an angle in radians.
float angle(float s, float k) {
    // Clamps the sine to [-1, 1] and picks the branch by the cosine's sign: asin(s) when k >= 0,
    // pi - asin(s) when k < 0, so results fall in [-pi/2, 3pi/2]. Example: s = 0.5 and k = -0.8
    // give pi - pi/6, about 2.618. A sine within zero_threshold of 0 snaps to 0 or pi.
    if (s > 1) s = 1;
    if (s < -1) s = -1;
    if (std::fabs(s) < zero_threshold) return k < 0 ? 3.1415927f : 0.0f;
    return k < 0 ? static_cast<float>(pi - std::asin(s)) : std::asin(s);
}

void rotate_columns(matrix& mx, int a, int b, float c, float s) {
    // column a' = c * column a + s * column b; column b' = c * column b - s * column a
    for (int r = 0; r < 4; ++r) {
        // Both old values are read before either is written, so each new column is built from the
        // old pair only.
        float ca = at(mx, r, a), cb = at(mx, r, b);
        at(mx, r, a) = c * ca + s * cb;
        at(mx, r, b) = c * cb - s * ca;
    }
}

}  // namespace

// Returns the length before scaling; a zero vector is left unchanged and returns 0.
float vec2::normalize() {
    float length = std::sqrt(x * x + y * y);
    if (length > 0) x /= length, y /= length;
    return length;
}

float vec3::normalize() {
    float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0) x /= length, y /= length, z /= length;
    return length;
}

// Treats the vector as a point with w = 1 and ignores the bottom row, so no perspective divide
// happens here.
vec3 vec3::transform(matrix const& m) const {
    return {m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12], m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13],
            m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14]};
}

void matrix::identity() {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
}

void matrix::translate(float x, float y, float z) {
    // Adds x, y and z times the first three columns into the fourth, which equals multiplying by a
    // translation on the right. From identity, translate(1, 2, 3) sets m[12..14] to 1, 2, 3.
    for (int r = 0; r < 4; ++r) m[12 + r] += x * m[r] + y * m[4 + r] + z * m[8 + r];
}

// A factor of 0 leaves its column unchanged rather than zeroing it.
void matrix::scale(float x, float y, float z) {
    float factors[3] = {x, y, z};
    for (int c = 0; c < 3; ++c)
        if (factors[c] != 0)
            for (int r = 0; r < 4; ++r) m[4 * c + r] *= factors[c];
}

void matrix::rotate_x(float degrees) {
    // An angle of exactly zero returns early and leaves the matrix untouched; the same holds for
    // rotate_y and rotate_z.
    if (degrees == 0) return;
    double a = degrees * to_radians;
    rotate_columns(*this, 1, 2, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
}

void matrix::rotate_y(float degrees) {
    if (degrees == 0) return;
    double a = degrees * to_radians;
    // column 0' = c * column 0 - s * column 2; column 2' = s * column 0 + c * column 2
    rotate_columns(*this, 0, 2, static_cast<float>(std::cos(a)), static_cast<float>(-std::sin(a)));
}

void matrix::rotate_z(float degrees) {
    if (degrees == 0) return;
    double a = degrees * to_radians;
    rotate_columns(*this, 0, 1, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
}

// Post-multiplies in x, y, z order, giving M*Rx*Ry*Rz, so a point is turned about z first.
void matrix::rotate(vec3 const& angles) {
    rotate_x(angles.x);
    rotate_y(angles.y);
    rotate_z(angles.z);
}

void matrix::rotate(float degrees, vec3 axis) {
    // The axis is normalized first; a zero axis stays zero, which leaves only c on r's diagonal.
    axis.normalize();
    double a = degrees * to_radians;
    float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a)), k = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    matrix r;
    r.m[0] = x * x * k + c, r.m[1] = x * y * k + z * s, r.m[2] = x * z * k - y * s;
    r.m[4] = x * y * k - z * s, r.m[5] = y * y * k + c, r.m[6] = y * z * k + x * s;
    r.m[8] = x * z * k + y * s, r.m[9] = y * z * k - x * s, r.m[10] = z * z * k + c;
    multiply(r);
}

// Multiplies by I + (s - 1) n nᵀ, which scales by s along the unit axis and leaves perpendicular
// directions alone. Axis (1, 0, 0) with s = 2 gives diag(2, 1, 1).
void matrix::scale_along(float s, vec3 axis) {
    axis.normalize();
    float n[3] = {axis.x, axis.y, axis.z};
    matrix t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) at(t, r, c) = (r == c ? 1.0f : 0.0f) + (s - 1) * n[r] * n[c];
    multiply(t);
}

void matrix::multiply(matrix const& o) {
    // Accumulates into a temporary, so passing this matrix as o (m.multiply(m)) still reads the
    // original values.
    matrix result;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += at(*this, r, k) * at(o, k, c);
            at(result, r, c) = sum;
        }
    *this = result;
}

void matrix::divide(matrix const& other) {
    // Multiplies by the inverse of other, computed on a copy so other stays unchanged.
    matrix copy = other;
    copy.invert();
    multiply(copy);
}

bool matrix::operator==(matrix const& o) const {
    // Compares all 16 floats exactly, with no tolerance.
    return std::equal(m, m + 16, o.m);
}

void matrix::to_doubles(double out[16]) const {
    std::copy(m, m + 16, out);
}

vec3 matrix::euler_angles() const {
    // Each column's scale is divided out, so the angles reflect the rotation alone. Any column
    // whose squared length is not above zero_threshold yields zero angles.
    vec3 squared = squared_scale_factors();
    float c0 = squared.x, c1 = squared.y, c2 = squared.z;
    if (!(c0 > zero_threshold && c1 > zero_threshold && c2 > zero_threshold)) return {};
    float cos_y = std::sqrt(m[0] * m[0] / c0 + m[4] * m[4] / c1);
    vec3 angles;
    angles.y = std::atan2(m[8] / std::sqrt(c2), cos_y);
    // Below this cosine cutoff the x and z rotations cannot be separated, so all of it goes to x
    // and z is set to 0.
    if (cos_y > 1.9073486e-6f) {
        angles.x = std::atan2(-m[9], m[10]);
        angles.z = std::atan2(-m[4] / std::sqrt(c1), m[0] / std::sqrt(c0));
    } else {
        angles.x = std::atan2(m[1] / std::sqrt(c0), m[5] / std::sqrt(c1));
        angles.z = 0;
    }
    return angles * to_degrees;
}

// The squared lengths of the first three columns, i.e. the squared scale along each axis.
vec3 matrix::squared_scale_factors() const {
    vec3 out;
    float* f[3] = {&out.x, &out.y, &out.z};
    for (int c = 0; c < 3; ++c) *f[c] = m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2];
    return out;
}

vec3 matrix::scale_factors() const {
    vec3 s = squared_scale_factors();
    return {std::sqrt(s.x), std::sqrt(s.y), std::sqrt(s.z)};
}

// Replaces the matrix with an OpenGL-style perspective projection; fovy is in degrees and m[11] =
// -1 copies -z into w. A fovy of 90 gives focal = 1.
void matrix::perspective(float fovy, float aspect, float n, float f) {
    std::fill(m, m + 16, 0.0f);
    float focal = static_cast<float>(1 / std::tan(fovy * to_radians * 0.5));
    m[0] = focal / aspect, m[5] = focal, m[10] = (n + f) / (n - f), m[11] = -1, m[14] = 2 * n * f / (n - f);
}

// Replaces the matrix with an OpenGL-style orthographic projection mapping the box to [-1, 1] on
// each axis.
void matrix::ortho(float l, float r, float b, float t, float n, float f) {
    std::fill(m, m + 16, 0.0f);
    m[0] = 2 / (r - l), m[5] = 2 / (t - b), m[10] = 2 / (n - f);
    m[12] = (r + l) / (l - r), m[13] = (t + b) / (b - t), m[14] = (n + f) / (n - f), m[15] = 1;
}

// Replaces the matrix with an OpenGL-style off-centre perspective frustum.
void matrix::frustum(float l, float r, float b, float t, float n, float f) {
    std::fill(m, m + 16, 0.0f);
    m[0] = 2 * n / (r - l), m[5] = 2 * n / (t - b), m[8] = (r + l) / (r - l), m[9] = (t + b) / (t - b);
    m[10] = (n + f) / (n - f), m[11] = -1, m[14] = 2 * n * f / (n - f);
}

// Laplace expansion along column 0: m[i] is row i of that column, each minor drops row i and
// column 0, and signs alternate with i.
float matrix::determinant() const {
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        float minor[9];
        int k = 0;
        for (int c = 1; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (r != i) minor[k++] = at(*this, r, c);
        // minor holds columns 1..3 of the rows other than i, column by column.
        float d = det3(minor[0], minor[3], minor[6], minor[1], minor[4], minor[7], minor[2], minor[5], minor[8]);
        sum += (i % 2 ? -1.0f : 1.0f) * m[i] * d;
    }
    return sum;
}

// Inverts through the adjugate divided by the determinant. When |det| < zero_threshold it returns
// false and leaves the matrix unchanged.
bool matrix::invert() {
    float d = determinant();
    if (std::fabs(d) < zero_threshold) return false;
    matrix result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // cofactor of (c, r) goes to (r, c): the adjugate.
            float minor[9];
            int k = 0;
            for (int cc = 0; cc < 4; ++cc)
                for (int rr = 0; rr < 4; ++rr)
                    if (rr != c && cc != r) minor[k++] = at(*this, rr, cc);
            float cof = det3(minor[0], minor[3], minor[6], minor[1], minor[4], minor[7], minor[2], minor[5], minor[8]);
            at(result, r, c) = ((r + c) % 2 ? -cof : cof) / d;
        }
    *this = result;
    return true;
}

// Swaps each pair above the diagonal with its mirror, once per pair.
void matrix::transpose() {
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(m[4 * c + r], m[4 * r + c]);
}

// For each output row i (x, y, then z) it solves a 4x4 system whose rows are (src.x, src.y, src.z,
// 1), so that row i sends every src point to dst's matching coordinate. The solution becomes row i
// of m, and the bottom row is never written. Coplanar sources make the system singular, and the
// call can then return false after earlier rows were already written.
bool matrix::affine_from_points(vec3 const src[4], vec3 const dst[4]) {
    for (int i = 0; i < 3; ++i) {
        double a[16], b[4];
        for (int j = 0; j < 4; ++j) {
            a[4 * j] = src[j].x, a[4 * j + 1] = src[j].y, a[4 * j + 2] = src[j].z, a[4 * j + 3] = 1;
            b[j] = i == 0 ? dst[j].x : i == 1 ? dst[j].y : dst[j].z;
        }
        if (!solve_linear(a, b, 4)) return false;
        for (int k = 0; k < 4; ++k) m[i + 4 * k] = static_cast<float>(b[k]);
    }
    return true;
}

namespace {
// The two solutions for this = Rx * Ry * Rz; sign -1 gives them with all three angles reversed.
bool euler_pair(float const* m, float sign, float out[6]) {
    // y comes from asin, so the first solution has cos y >= 0. When cos y is within
    // zero_threshold, only out[1] is written, in radians, and false is returned. The second triple
    // repeats the extraction with cos y negated.
    float y = std::asin(sign * m[8]);
    float c = std::cos(y);
    if (std::fabs(c) <= zero_threshold) {
        out[1] = y;
        return false;
    }
    float x = angle(-sign * m[9] / c, m[10] / c), z = angle(-sign * m[4] / c, m[0] / c);
    float c2 = -c;
    float y2 = angle(sign * m[8], -c), x2 = angle(-sign * m[9] / c2, m[10] / c2),
          z2 = angle(-sign * m[4] / c2, m[0] / c2);
    float values[6] = {x, y, z, x2, y2, z2};
    for (int i = 0; i < 6; ++i) out[i] = values[i] * to_degrees;
    return true;
}
}  // namespace

bool matrix::euler_solutions_xyz(float out[6]) const {
    return euler_pair(m, 1, out);
}

bool matrix::euler_solutions_xyz_reversed(float out[6]) const {
    return euler_pair(m, -1, out);
}

// Returns how many (x, y, z) triples in degrees were written: 2 in the regular case, and 2 or 4
// when cos y is near zero. out must therefore hold 12 floats.
int matrix::euler_solutions_zyx(float out[12]) const {
    float y = std::asin(-m[2]);
    float c = std::cos(y);
    int count;
    if (std::fabs(c) > zero_threshold) {
        float c2 = -c;
        float values[6] = {angle(m[6] / c, m[10] / c), y,
                           angle(m[1] / c, m[0] / c),  angle(m[6] / c2, m[10] / c2),
                           angle(-m[2], -c),           angle(m[1] / c2, m[0] / c2)};
        std::copy(values, values + 6, out);
        count = 2;
    } else if (std::fabs(m[4]) >= zero_threshold && std::fabs(m[5]) >= zero_threshold) {
        float q1 = (m[5] - m[8]) / (m[9] + m[4]);
        float z = std::atan2(m[5] - m[8], m[9] + m[4]);
        float x = std::acos((m[5] - q1 * m[4]) / (std::cos(z) + q1 * std::sin(z)));
        float q2 = (m[8] - m[5]) / (m[9] + m[4]);
        float x2 = std::atan2(m[8] - m[5], m[9] + m[4]);
        float z2 = std::acos((m[5] + q2 * m[4]) / (std::cos(x2) + q2 * std::sin(x2)));
        float values[6] = {x, y, z, x2, y, z2};
        std::copy(values, values + 6, out);
        count = 2;
    } else {
        // With both m[4] and m[5] near zero, four fixed quarter-turn x values are listed, and the
        // z list is chosen by the sign of the larger of the two.
        float s = std::fabs(m[4]) < std::fabs(m[5]) ? m[5] : m[4];
        const float xs[4] = {0.0f, 3.1415927f, 1.5707964f, 4.712389f};
        const float z_low[4] = {3.1415927f, 0.0f, 4.712389f, 1.5707964f};
        const float z_high[4] = {0.0f, 3.1415927f, 1.5707964f, 4.712389f};
        for (int i = 0; i < 4; ++i) {
            out[3 * i] = xs[i];
            out[3 * i + 1] = y;
            out[3 * i + 2] = s <= 0 ? z_low[i] : z_high[i];
        }
        count = 4;
    }
    // Only the filled triples are converted, 3 * count floats.
    for (int i = 0; i < 3 * count; ++i) out[i] *= to_degrees;
    return count;
}

// Applies the rotations in x, y, z order, as matrix::rotate(vec3) does, then extracts the
// quaternion.
void quaternion::from_euler(float x_degrees, float y_degrees, float z_degrees) {
    matrix m;
    m.rotate_x(x_degrees);
    m.rotate_y(y_degrees);
    m.rotate_z(z_degrees);
    from_matrix(m);
}

vec3 quaternion::to_euler() const {
    return to_matrix().euler_angles();
}

void quaternion::from_matrix(matrix const& mx) {
    const float* m = mx.m;
    // Takes the square root of whichever is largest, the trace or one diagonal entry, which keeps
    // r well away from zero. Identity: the trace 3 beats every diagonal entry, so r = 2, w = 1 and
    // x = y = z = 0.
    int largest = m[0] > m[5] ? 0 : 5;
    if (!(m[largest] > m[10])) largest = 10;
    double trace = static_cast<double>(m[0]) + m[5] + m[10];
    if (!(trace < m[largest])) {
        double r = std::sqrt(trace + 1);
        w = r / 2;
        // x, y and z use the same sign convention as to_matrix, where m[1] = 2(xy - zw).
        x = -(m[6] - m[9]) * 0.5 / r;
        y = -(m[8] - m[2]) * 0.5 / r;
        z = -(m[1] - m[4]) * 0.5 / r;
    } else if (largest == 0) {
        double r = std::sqrt(static_cast<double>(m[0]) - m[5] - m[10] + 1);
        x = -r / 2, y = -(m[4] + m[1]) * 0.5 / r, z = -(m[8] + m[2]) * 0.5 / r, w = (m[6] - m[9]) * 0.5 / r;
    } else if (largest == 5) {
        double r = std::sqrt(static_cast<double>(m[5]) - m[0] - m[10] + 1);
        x = -(m[4] + m[1]) * 0.5 / r, y = -r / 2, z = -(m[9] + m[6]) * 0.5 / r, w = (m[8] - m[2]) * 0.5 / r;
    } else {
        double r = std::sqrt(static_cast<double>(m[10]) - m[0] - m[5] + 1);
        x = -(m[8] + m[2]) * 0.5 / r, y = -(m[9] + m[6]) * 0.5 / r, z = -r / 2, w = (m[1] - m[4]) * 0.5 / r;
    }
}

matrix quaternion::to_matrix() const {
    matrix r;
    std::fill(r.m, r.m + 16, 0.0f);
    r.m[0] = static_cast<float>(1 - 2 * (y * y + z * z));
    r.m[1] = static_cast<float>(2 * (x * y - z * w));
    r.m[2] = static_cast<float>(2 * (x * z + y * w));
    r.m[4] = static_cast<float>(2 * (x * y + z * w));
    r.m[5] = static_cast<float>(1 - 2 * (x * x + z * z));
    r.m[6] = static_cast<float>(2 * (y * z - x * w));
    r.m[8] = static_cast<float>(2 * (x * z - y * w));
    r.m[9] = static_cast<float>(2 * (y * z + x * w));
    r.m[10] = static_cast<float>(1 - 2 * (x * x + y * y));
    r.m[15] = 1;
    return r;
}

// Interpolates along the shorter arc by flipping q2's weight when the dot product is negative;
// spin adds spin * pi to the swept angle. When 1 - c is at most 0.0001 it uses linear weights,
// avoiding division by a near-zero sin(theta). At t = 0 the weights are 1 and 0, returning q1. The
// result is not renormalized.
quaternion quaternion::slerp(quaternion const& q1, quaternion const& q2, double t, double spin) {
    double c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    double sign = 1;
    if (c < 0) c = -c, sign = -1;
    double w1, w2;
    if (1 - c > 0.0001) {
        double theta = std::acos(c);
        double phi = (theta + spin * pi) * t;
        w1 = std::sin(theta - phi) / std::sin(theta);
        w2 = std::sin(phi) / std::sin(theta);
    } else {
        w1 = 1 - t;
        w2 = t;
    }
    w2 *= sign;
    return {w1 * q1.x + w2 * q2.x, w1 * q1.y + w2 * q2.y, w1 * q1.z + w2 * q2.z, w1 * q1.w + w2 * q2.w};
}

vec3 plane_normal(vec3 const& a, vec3 const& b, vec3 const& c) {
    // Unit normal of (c - b) × (a - b); collinear points give a zero vector.
    vec3 n = (c - b).cross(a - b);
    n.normalize();
    return n;
}

// Equals the true distance only when n has unit length; the signed version below is positive on
// n's side.
float plane_distance(vec3 const& p, vec3 const& n, vec3 const& p0) {
    return std::fabs((p - p0).dot(n));
}

float signed_plane_distance(vec3 const& p, vec3 const& n, vec3 const& p0) {
    return (p - p0).dot(n);
}

vec3 line_plane_intersection(vec3 const& p0, vec3 const& n, vec3 const& o, vec3 const& d) {
    float divisor = n.dot(d);
    // A parallel line (n·d = 0) has its divisor replaced by 1, so a point on the line is still
    // returned.
    if (divisor == 0) divisor = 1;
    return o + d * ((n.dot(p0) - n.dot(o)) / divisor);
}

// Returns the midpoint of the two lines' closest points, found from triple products with n = d1 ×
// d2. Parallel lines (n = 0) give the midpoint of p1 and p2.
vec3 closest_approach(vec3 const& p1, vec3 const& d1, vec3 const& p2, vec3 const& d2) {
    vec3 n = d1.cross(d2);
    float nn = n.dot(n);
    if (nn == 0) return (p1 + p2) * 0.5f;
    vec3 w = p2 - p1;
    float t = triple_product(w, d2, n) / nn;
    float u = triple_product(w, d1, n) / nn;
    vec3 a = p1 + d1 * t, b = p2 + d2 * u;
    if (a.x == b.x && a.y == b.y && a.z == b.z) return a;
    return (a + b) * 0.5f;
}

// Pythagoras: |pa|² minus the square of pa's projection onto the unit direction. For p = (0, 1, 0)
// on the line through (0, 0, 0) and (1, 0, 0), the projection is 0 and the result is 1. Equal a
// and b give the squared distance to a.
float squared_line_distance(vec3 const& p, vec3 const& a, vec3 const& b) {
    vec3 pa = p - a;
    if (a.x == b.x && a.y == b.y && a.z == b.z) return pa.dot(pa);
    vec3 dir = a - b;
    dir.normalize();
    float along = pa.dot(dir);
    return pa.dot(pa) - along * along;
}

// Moves |pa|·cos(theta) along the unit direction from a; a point already on the line is returned
// as is.
vec3 closest_point_on_line(vec3 const& a, vec3 const& b, vec3 const& p) {
    if (squared_line_distance(p, a, b) == 0) return p;
    vec3 pa = p - a, dir = b - a;
    float length = std::sqrt(pa.dot(pa));
    float theta = angle_between(pa, dir);
    dir.normalize();
    return a + dir * (length * static_cast<float>(std::sin(pi / 2 - theta)));
}

vec3 reflect_across_line(vec3 const& a, vec3 const& b, vec3 const& p) {
    // Mirrors p through its foot q on the line: 2q - p.
    return closest_point_on_line(a, b, p) * 2.0f - p;
}

float triple_product(vec3 const& a, vec3 const& b, vec3 const& c) {
    return a.dot(b.cross(c));
}

// Uses only the squared side lengths: 16·area² = 4ab - (a + b - c)², with fabs absorbing small
// negative rounding. Points (0,0,0), (3,0,0) and (0,4,0) give a = 16, b = 9, c = 25, s = 0, so
// sqrt(576)/4 = 6.
float triangle_area(vec3 const& p0, vec3 const& p1, vec3 const& p2) {
    vec3 e1 = p2 - p0, e2 = p0 - p1, e3 = p1 - p2;
    float a = e1.dot(e1), b = e2.dot(e2), c = e3.dot(e3);
    float s = a + b - c;
    return std::sqrt(std::fabs(4 * a * b - s * s)) / 4;
}

vec3 centroid(vec3 const& a, vec3 const& b, vec3 const& c) {
    return (a + b + c) * 0.33333334f;
}

// Returns radians in [0, pi]; a cosine rounded above 1 returns 0. A zero vector leaves c = 0,
// giving pi/2.
float angle_between(vec3 a, vec3 b) {
    a.normalize();
    b.normalize();
    float c = a.dot(b);
    if (c > 1) return 0;
    if (c < -1) c = -1;
    return std::acos(c);
}

float angle_between(vec2 a, vec2 b) {
    a.normalize();
    b.normalize();
    float c = a.x * b.x + a.y * b.y;
    if (c > 1) return 0;
    if (c < -1) c = -1;
    return std::acos(c);
}

// heading = -atan2(x, z) and elevation is the angle above the xz plane, both in degrees. (0, 0, 1)
// gives 0 and 0. A vector with y = z = 0 gives heading -90 (or 90 for negative x), including the
// zero vector.
void direction_angles(vec3 const& v, float& elevation, float& heading) {
    double h, e;
    if (v.z != 0) {
        h = -std::atan2(v.x, v.z);
        e = std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
    } else if (v.y != 0) {
        h = -std::atan2(v.x, 0.0f);
        e = std::atan2(v.y, std::fabs(v.x));
    } else {
        heading = v.x < 0 ? 90.0f : -90.0f;
        elevation = 0;
        return;
    }
    heading = static_cast<float>(h * to_degrees_precise);
    elevation = static_cast<float>(e * to_degrees_precise);
}

// Rotates the plane's normal onto +z, first about x and then about y, carrying the edge a→b along,
// then measures that edge's angle in the xy plane. All three angles are in degrees.
vec3 plane_angles(vec3 const& a, vec3 const& b, vec3 const& c) {
    vec3 n = plane_normal(a, b, c);
    vec3 d = b - a;
    d.normalize();
    double x = -std::atan2(n.y, n.z);
    matrix rx;
    rx.rotate_x(static_cast<float>(-x * to_degrees_precise));
    n = n.transform(rx);
    d = d.transform(rx);
    double y = std::atan2(n.x, n.z);
    matrix ry;
    ry.rotate_y(static_cast<float>(-y * to_degrees_precise));
    d = d.transform(ry);
    double z = std::atan2(d.y, d.x);
    return {static_cast<float>(x * to_degrees_precise), static_cast<float>(y * to_degrees_precise),
            static_cast<float>(z * to_degrees_precise)};
}

namespace {
bool clip(vec3 const& eye, matrix const& projection, vec3& ndc) {
    // w comes from the projection's bottom row; a point at or behind the eye (w <= 0) is rejected.
    float w = projection.m[3] * eye.x + projection.m[7] * eye.y + projection.m[11] * eye.z + projection.m[15];
    if (w <= 0) return false;
    ndc = eye.transform(projection) / w;
    return true;
}
}  // namespace

// Maps NDC [-1, 1] to [0, width] and [0, height], e.g. ndc.x = 0 gives 320 for width 640; depth
// goes to [0, 1].
bool vec3::project(matrix const& model, matrix const& projection, int width, int height) {
    vec3 ndc;
    if (!clip(transform(model), projection, ndc)) return false;
    x = ndc.x * width * 0.5f + static_cast<float>(width / 2);
    y = ndc.y * height * 0.5f + static_cast<float>(height / 2);
    z = (ndc.z + 1) * 0.5f;
    return true;
}

// Skips the model transform and takes this vector as eye coordinates; x and y become (ndc + 1)
// times width and height, so ndc.x = 0 lands at width.
bool vec3::project(matrix const& projection, int width, int height) {
    vec3 ndc;
    if (!clip(*this, projection, ndc)) return false;
    x = (ndc.x + 1) * static_cast<float>(width);
    y = (ndc.y + 1) * static_cast<float>(height);
    z = (ndc.z + 1) * 0.5f;
    return true;
}

// The matrices are copied to doubles for the GLU-style call; this vector is changed only when the
// call succeeds.
int vec3::unproject_gl(matrix const& model, matrix const& projection, const int viewport[4]) {
    double mv[16], pr[16], ox, oy, oz;
    model.to_doubles(mv);
    projection.to_doubles(pr);
    int result = nuvGL_gluUnProject(x, y, z, mv, pr, viewport, &ox, &oy, &oz);
    if (result) set(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
    return result;
}

// Treats x and y as window coordinates and projects triangle a b c to the window. It then solves
// the point's barycentric u and v in the projected triangle and interpolates a window depth from
// them. Unprojecting at that depth gives the point on the triangle's plane under the cursor. False
// if any projection fails or the projected triangle is degenerate.
bool vec3::pick_on_plane(matrix const& model, matrix const& projection, const int viewport[4], vec3 const& a,
                         vec3 const& b, vec3 const& c) {
    double mv[16], pr[16], w[3][3];
    model.to_doubles(mv);
    projection.to_doubles(pr);
    vec3 const* corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
        if (!nuvGL_gluProject(corners[i]->x, corners[i]->y, corners[i]->z, mv, pr, viewport, &w[i][0], &w[i][1],
                              &w[i][2]))
            return false;
    double e1x = w[1][0] - w[0][0], e1y = w[1][1] - w[0][1], e2x = w[2][0] - w[0][0], e2y = w[2][1] - w[0][1];
    double det = e1x * e2y - e2x * e1y;
    if (std::fabs(det) < zero_threshold) return false;
    double px = x - w[0][0], py = y - w[0][1];
    double u = (px * e2y - e2x * py) / det, v = (e1x * py - px * e1y) / det;
    double depth = w[0][2] + u * (w[1][2] - w[0][2]) + v * (w[2][2] - w[0][2]);
    // A depth past 1 is mirrored back below it, so 1.2 becomes 0.8.
    if (depth > 1) depth = 2 - depth;
    double ox, oy, oz;
    if (!nuvGL_gluUnProject(x, y, depth, mv, pr, viewport, &ox, &oy, &oz)) return false;
    set(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
    return true;
}

// When the lines are not parallel, out always gets the intersection of the infinite lines; true
// only when it lies within both segments. Parallel lines (d = 0) return false with out untouched.
bool segment_intersection(vec2 const& p1, vec2 const& p2, vec2 const& p3, vec2 const& p4, vec2& out) {
    float d = (p4.y - p3.y) * (p2.x - p1.x) - (p2.y - p1.y) * (p4.x - p3.x);
    if (d == 0) return false;
    float ua = ((p4.x - p3.x) * (p1.y - p3.y) - (p4.y - p3.y) * (p1.x - p3.x)) / d;
    float ub = ((p2.x - p1.x) * (p1.y - p3.y) - (p2.y - p1.y) * (p1.x - p3.x)) / d;
    out = vec2(p1.x + ua * (p2.x - p1.x), p1.y + ua * (p2.y - p1.y));
    return ua >= 0 && ua <= 1 && ub >= 0 && ub <= 1;
}

namespace {
// The orientation test on (x, second) pairs around the lowest point (ties: the greater x).
template <class P, class Second>
bool counter_clockwise(int count, P const* points, Second second) {
    // The lowest point is convex, so the sign of the cross product of its previous and next
    // neighbours gives the winding of the whole polygon. An empty polygon gives false.
    if (count <= 0) return false;
    int low = 0;
    for (int i = 1; i < count; ++i) {
        float s = second(points[i]), best = second(points[low]);
        if (s < best || (s == best && points[i].x > points[low].x)) low = i;
    }
    P const& b = points[low];
    P const& p = points[(low + count - 1) % count];
    P const& n = points[(low + 1) % count];
    float by = second(b), py = second(p), ny = second(n);
    return by * p.x - b.x * py + py * n.x - p.x * ny + b.x * ny - by * n.x > 0;
}

// Casts a ray toward +x and flips inside at each edge crossing. The half-open test on the second
// coordinate counts a vertex lying on the ray only once. backwards walks the edges in reverse
// order.
template <class Second>
bool crossing(int count, vec3 const* v, vec3 const& p, Second second, bool backwards) {
    bool inside = false;
    float ps = second(p);
    for (int k = 0, j = count - 1; k < count; j = k++) {
        int i = backwards ? count - 1 - k : k;
        int jj = backwards ? (i + 1) % count : j;
        float si = second(v[i]), sj = second(v[jj]);
        if (((si <= ps && ps < sj) || (sj <= ps && ps < si)) &&
            p.x < v[i].x + (v[jj].x - v[i].x) * (ps - si) / (sj - si))
            inside = !inside;
    }
    return inside;
}
}  // namespace

bool is_counter_clockwise(int count, vec2 const* points) {
    return counter_clockwise(count, points, [](vec2 const& v) { return v.y; });
}

// For vec3 the test runs in the xz plane.
bool is_counter_clockwise(int count, vec3 const* points) {
    return counter_clockwise(count, points, [](vec3 const& v) { return v.z; });
}

// Tests in the xy plane.
bool point_in_polygon(int count, vec3 const* points, vec3 const& p) {
    return crossing(
        count, points, p, [](vec3 const& v) { return v.y; }, false);
}

// Tests in the xz plane, with the walk direction chosen from the polygon's winding.
bool point_in_polygon_xz(int count, vec3 const* points, vec3 const& p) {
    bool backwards = !is_counter_clockwise(count, points);
    return crossing(
        count, points, p, [](vec3 const& v) { return v.z; }, backwards);
}

// Gaussian elimination on a copied row-major n×n matrix; b is overwritten with the solution. A
// pivot below zero_threshold is replaced by swapping rows from below, and false is returned if
// none fits or a diagonal entry is exactly zero in back-substitution.
bool solve_linear(double const* a_in, double* b, int n) {
    std::vector<double> a(a_in, a_in + n * n);
    auto el = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r * n + c)]; };
    for (int k = 0; k < n; ++k) {
        if (std::fabs(el(k, k)) < zero_threshold) {
            for (int j = k + 1; j < n; ++j)
                if (std::fabs(el(j, k)) > zero_threshold) {
                    for (int c = 0; c < n; ++c) std::swap(el(k, c), el(j, c));
                    std::swap(b[k], b[j]);
                }
            if (std::fabs(el(k, k)) < zero_threshold) return false;
        }
        for (int j = k + 1; j < n; ++j) {
            double factor = el(j, k) / el(k, k);
            for (int c = k; c < n; ++c) el(j, c) -= factor * el(k, c);
            b[j] -= factor * b[k];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        if (el(r, r) == 0) return false;
        double sum = b[r];
        for (int c = r + 1; c < n; ++c) sum -= el(r, c) * b[c];
        b[r] = sum / el(r, r);
    }
    return true;
}

// Partial pivoting through a row-index permutation, so rows are never moved. Both a and b are
// copied, and the solution goes to x. Entries below each pivot in column k are not zeroed, because
// later steps never read them.
bool solve_linear_pivoted(double const* a_in, double const* b_in, int n, double* x) {
    std::vector<double> a(a_in, a_in + n * n), b(b_in, b_in + n);
    std::vector<int> row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = i;
    auto el = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r * n + c)]; };
    for (int k = 0; k < n - 1; ++k) {
        int best = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(el(row[i], k)) > std::fabs(el(row[best], k))) best = i;
        if (el(row[best], k) == 0) return false;
        std::swap(row[k], row[best]);
        double pivot = el(row[k], k);
        for (int i = k + 1; i < n; ++i) {
            double multiplier = -el(row[i], k) / pivot;
            for (int c = k + 1; c < n; ++c) el(row[i], c) += multiplier * el(row[k], c);
            b[row[i]] += multiplier * b[row[k]];
        }
    }
    // The last pivot is never chosen in the loop, so it is checked here; n = 0 returns true.
    if (n > 0 && el(row[n - 1], n - 1) == 0) return false;
    for (int r = n - 1; r >= 0; --r) {
        double sum = b[row[r]];
        for (int c = r + 1; c < n; ++c) sum -= el(row[r], c) * x[c];
        x[r] = sum / el(row[r], r);
    }
    return true;
}

// Pass the vector's components through to the host's s2v accessors for the point at index; the
// return value is the host's.
int scene::s2v_get_pos(int index, vec3& out) const {
    return _api__scene_s2v_get_pos(handle_, index, &out.x, &out.y, &out.z);
}
int scene::s2v_get_center(int index, vec3& out) const {
    return _api__scene_s2v_get_center(handle_, index, &out.x, &out.y, &out.z);
}
int scene::s2v_set_pos(int index, vec3 const& v) const {
    return _api__scene_s2v_set_pos(handle_, index, v.x, v.y, v.z);
}
int scene::s2v_set_center(int index, vec3 const& v) const {
    return _api__scene_s2v_set_center(handle_, index, v.x, v.y, v.z);
}

// With no container, out.x and out.y are the screen coordinates and out.z is left as it was.
// Otherwise the screen point is unprojected through the container. The camera ray through it is
// intersected with the plane built from the container's rotation and position, and the hit is
// moved into the frame noted below.
int screen_to_plane(container const* c, float x, float y, vec3& out) {
    if (!c) {
        out.x = x;
        out.y = y;
        return 1;
    }
    vec3 s;
    unproject(0, c, x, y, s);
    vec3 r, p;
    rotation::of(*c).get(r.x, r.y, r.z);
    position::of(*c).get(p.x, p.y, p.z);
    matrix m;
    m.rotate_x(r.x);
    m.rotate_y(r.y);
    m.rotate_z(r.z);
    m.translate(p);
    vec3 n = vec3(0, 0, 1).transform(m);
    vec3 eye;
    camera::by_number(-1).get_position(eye.x, eye.y, eye.z);
    vec3 hit = line_plane_intersection(p, n, eye, s - eye);
    std::printf("isec result: %f %f %f\n", hit.x, hit.y, hit.z);
    // Back into the frame the SDK has always used: the camera's position, not the container's.
    matrix back;
    back.rotate_z(-r.z);
    back.rotate_y(-r.y);
    back.rotate_x(-r.x);
    back.translate(-eye);
    out = hit.transform(back);
    return 1;
}

// A null container is passed to the host as id 0; out is set from the host's values even when the
// result reports failure.
int unproject(int mode, container const* through, float x, float y, vec3& out) {
    float ox = 0, oy = 0, oz = 0;
    int result = _api__kolvane_unproject(mode, through ? through->id() : 0, x, y, &ox, &oy, &oz);
    out.set(ox, oy, oz);
    return result;
}

}  // namespace nuvutil
