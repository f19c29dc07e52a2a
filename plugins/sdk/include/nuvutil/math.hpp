// The SDK's geometry: a 4x4 float matrix in the renderer's column-major order (element of row r
// and column c at 4c + r, translation at 12, 13, 14, points as column vectors), two- and
// three-component float vectors, a double quaternion, and point, line, plane, triangle and
// polygon operations. Transforms multiply on the right (this = this * T). Angles in degrees
// unless said. The value 1.1920929e-7 counts as zero throughout.
#pragma once

namespace nuvutil {

constexpr float zero_threshold = 1.1920929e-7f;

struct matrix;

struct vec2 {
    float x = 0, y = 0;
    vec2() = default;
    vec2(float x_value, float y_value) : x(x_value), y(y_value) {}
    void set(float x_value, float y_value) { x = x_value, y = y_value; }
    vec2 operator+(vec2 const& o) const { return {x + o.x, y + o.y}; }
    vec2 operator-(vec2 const& o) const { return {x - o.x, y - o.y}; }
    vec2& operator+=(vec2 const& o) { return *this = *this + o; }
    vec2& operator-=(vec2 const& o) { return *this = *this - o; }
    // The length; the vector is divided by it only when it is above 0.
    float normalize();
};

struct vec3 {
    float x = 0, y = 0, z = 0;
    vec3() = default;
    vec3(float x_value, float y_value, float z_value) : x(x_value), y(y_value), z(z_value) {}
    explicit vec3(vec2 const& v) : x(v.x), y(v.y), z(0) {}
    void set(float x_value, float y_value, float z_value) { x = x_value, y = y_value, z = z_value; }
    void clear() { x = y = z = 0; }
    vec3 operator+(vec3 const& o) const { return {x + o.x, y + o.y, z + o.z}; }
    vec3 operator-(vec3 const& o) const { return {x - o.x, y - o.y, z - o.z}; }
    vec3 operator-() const { return {-x, -y, -z}; }
    vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    vec3 operator/(float s) const { return *this * (1.0f / s); }
    vec3& operator+=(vec3 const& o) { return *this = *this + o; }
    vec3& operator-=(vec3 const& o) { return *this = *this - o; }
    vec3& operator*=(float s) { return *this = *this * s; }
    vec3& operator/=(float s) { return *this = *this / s; }
    float dot(vec3 const& o) const { return x * o.x + y * o.y + z * o.z; }
    vec3 cross(vec3 const& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - o.x * y}; }
    float normalize();
    // The point as a column vector with w = 1, no division.
    vec3 transform(matrix const& m) const;

    // Window coordinates of this point (replacing it); false when it lies behind the eye.
    bool project(matrix const& model, matrix const& projection, int width, int height);
    bool project(matrix const& projection, int width, int height);
    // Through the host's un-projection; on success the result replaces the point.
    int unproject_gl(matrix const& model, matrix const& projection, const int viewport[4]);
    // The point of the plane through a, b, c that lies under this window point (x, y).
    bool pick_on_plane(matrix const& model, matrix const& projection, const int viewport[4], vec3 const& a,
                       vec3 const& b, vec3 const& c);
};

struct matrix {
    float m[16];
    matrix() { identity(); }
    void identity();
    void translate(float x, float y, float z);
    void translate(vec3 const& v) { translate(v.x, v.y, v.z); }
    // A factor of 0 leaves its column as it is.
    void scale(float x, float y, float z);
    void scale(vec3 const& v) { scale(v.x, v.y, v.z); }
    void rotate_x(float degrees);
    void rotate_y(float degrees);
    void rotate_z(float degrees);
    void rotate(vec3 const& angles);
    void rotate(float degrees, vec3 axis);
    void scale_along(float s, vec3 axis);
    void multiply(matrix const& other);
    // this = this * other^-1; by a singular matrix, this = this * other.
    void divide(matrix const& other);
    bool operator==(matrix const& o) const;
    bool operator!=(matrix const& o) const { return !(*this == o); }
    void to_doubles(double out[16]) const;
    // The angles of rotate(vec3) that made the rotation, scale removed; zeros when a column is
    // degenerate.
    vec3 euler_angles() const;
    vec3 scale_factors() const;
    vec3 squared_scale_factors() const;
    vec3 translation() const { return {m[12], m[13], m[14]}; }
    void perspective(float fovy, float aspect, float near_plane, float far_plane);
    void ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);
    void frustum(float left, float right, float bottom, float top, float near_plane, float far_plane);
    float determinant() const;
    bool invert();
    void transpose();
    bool affine_from_points(vec3 const src[4], vec3 const dst[4]);
    // Two (x, y, z) solutions in degrees for matrices without scale; false in gimbal lock.
    bool euler_solutions_xyz(float out[6]) const;
    bool euler_solutions_xyz_reversed(float out[6]) const;
    // For the order Rz * Ry * Rx: 2 or 4 triples in degrees; returns their count.
    int euler_solutions_zyx(float out[12]) const;
};

struct quaternion {
    double x = 0, y = 0, z = 0, w = 1;
    quaternion() = default;
    quaternion(double x_value, double y_value, double z_value, double w_value)
        : x(x_value), y(y_value), z(z_value), w(w_value) {}
    void from_euler(float x_degrees, float y_degrees, float z_degrees);
    vec3 to_euler() const;
    void from_matrix(matrix const& m);
    matrix to_matrix() const;
    static quaternion slerp(quaternion const& q1, quaternion const& q2, double t, double spin);
};

vec3 plane_normal(vec3 const& a, vec3 const& b, vec3 const& c);
float plane_distance(vec3 const& p, vec3 const& n, vec3 const& p0);
float signed_plane_distance(vec3 const& p, vec3 const& n, vec3 const& p0);
vec3 line_plane_intersection(vec3 const& p0, vec3 const& n, vec3 const& o, vec3 const& d);
vec3 closest_approach(vec3 const& p1, vec3 const& d1, vec3 const& p2, vec3 const& d2);
float squared_line_distance(vec3 const& p, vec3 const& a, vec3 const& b);
vec3 closest_point_on_line(vec3 const& a, vec3 const& b, vec3 const& p);
vec3 reflect_across_line(vec3 const& a, vec3 const& b, vec3 const& p);
float triple_product(vec3 const& a, vec3 const& b, vec3 const& c);
float triangle_area(vec3 const& p0, vec3 const& p1, vec3 const& p2);
vec3 centroid(vec3 const& a, vec3 const& b, vec3 const& c);
// In radians.
float angle_between(vec3 a, vec3 b);
float angle_between(vec2 a, vec2 b);
// Elevation and heading in degrees.
void direction_angles(vec3 const& v, float& elevation, float& heading);
vec3 plane_angles(vec3 const& a, vec3 const& b, vec3 const& c);
bool segment_intersection(vec2 const& p1, vec2 const& p2, vec2 const& p3, vec2 const& p4, vec2& out);
bool is_counter_clockwise(int count, vec2 const* points);
bool is_counter_clockwise(int count, vec3 const* points);  // in the x-z plane
bool point_in_polygon(int count, vec3 const* points, vec3 const& p);
bool point_in_polygon_xz(int count, vec3 const* points, vec3 const& p);
// A is n x n, row-major; b is solved in place.
bool solve_linear(double const* a, double* b, int n);

class container;
// The point of the container's x-y plane under the screen point (x, y), through the render
// camera; without a container, (x, y). Writes "isec result: x y z" to standard output. Returns 1.
int screen_to_plane(container const* c, float x, float y, vec3& out);
// Partial pivoting into x; false when a pivot, the last one included, is 0.
bool solve_linear_pivoted(double const* a, double const* b, int n, double* x);

}  // namespace nuvutil
