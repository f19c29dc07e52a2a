// Generated from nuv/interface/host_functions.table by nuv/interface/generator/: the wrapper
// methods that forward one host call, as members of each class (NUVUTIL_MEMBERS_...) and as free
// functions. Host thread only. Edit the table, not this file, and refresh this copy with `cmake
// --build build --target nuv_refresh_headers` (the test nuv_headers_fresh holds it).
// clang-format off
#pragma once

#include <cstdint>

namespace nuvutil {

// Every wrapper class, and plugin_parameter, is declared here before objects.hpp defines any of
// them. A macro expanded in one class body can then name a wrapper that objects.hpp defines
// further down, as animation's get_channel takes a channel& and container's set_projector takes a
// projector&. The free functions at the end can also take wrappers by reference, since a reference
// to a class that is only declared is enough for a declaration.
class alpha;
class animation;
class camera;
class center;
class channel;
class clipper;
class clipper_target;
// Inside namespace nuvutil, an unqualified clock names this class rather than the C library's
// clock function, and function names the wrapper below. Code outside the namespace that has both
// in scope must qualify the name.
class clock;
// container is the type most often passed between wrappers. camera, clipper, light and window_mask
// take or give a tracking container, and several free functions take one by const reference, so
// its declaration must come before all of them.
class container;
class director;
class expert;
class font;
class function;
class geometry;
class geomod;
class georef;
class image;
class key;
class keyframe;
// This is declared as a class, as objects.hpp defines it. There its member macro is expanded
// before the private section, so the handle operations below are public while component_ stays
// private.
class keyframe_handle;
class light;
class mask;
class mask_target;
class material;
class object;
// Declared with the same class-key as its definition in plugin_parameter.hpp, since some compilers
// warn when the two differ. No macro in this file names it. Geometry's and function's get_params
// and set_params in objects.hpp take it by reference.
class plugin_parameter;
class pool;
class position;
class projection_target;
class projector;
class rotation;
class scaling;
class scene;
class sensor;
class stage;
class texture;
class viewport;
class window_mask;

// Each NUVUTIL_MEMBERS_ macro is a run of member declarations joined by trailing backslashes, and
// the line with no backslash ends it. objects.hpp expands each one inside the public part of the
// class of the same name. Getters write into reference parameters and setters take values, and
// each returns int. Only declarations live here, so a member added to a list also needs a
// definition somewhere.
#define NUVUTIL_MEMBERS_alpha \
    int get(float& value) const; \
    int set(float value) const;

// get_channel and add_channel take a name and write a channel wrapper into the caller's reference.
// The parameter shares its class's name, which is legal in a declaration. In a definition, though,
// that parameter would hide the class name inside the body, and the type would then have to be
// written as class channel.
#define NUVUTIL_MEMBERS_animation \
    int get_start(float& start) const; \
    int set_start(float start) const; \
    int get_end(float& end) const; \
    int set_end(float end) const; \
    int get_offset(float& offset) const; \
    int set_offset(float offset) const; \
    int get_timeline(int& timeline) const; \
    int set_timeline(int timeline) const; \
    int move_keyframes(float delta) const; \
    int scale_keyframes(float factor) const; \
    int get_channel(const char* name, channel& channel) const; \
    int add_channel(const char* name, channel& channel) const; \
    int clear() const;

// The matrix getters take a bare float* and say nothing of its length, so the caller's buffer must
// hold as many floats as the host writes; set_user_matrix reads from a const float*. The
// parameters are called near_plane and far_plane because near and far are defined as empty macros
// by some Windows headers, which would make those names vanish. copy_to takes the target camera
// only by const reference.
#define NUVUTIL_MEMBERS_camera \
    int get_position(float& x, float& y, float& z) const; \
    int set_position(float x, float y, float z) const; \
    int get_direction(float& x, float& y, float& z) const; \
    int set_direction(float x, float y, float z) const; \
    int get_pan(float& pan) const; \
    int set_pan(float pan) const; \
    int get_tilt(float& tilt) const; \
    int set_tilt(float tilt) const; \
    int get_twist(float& twist) const; \
    int set_twist(float twist) const; \
    int get_fovx(float& fov) const; \
    int set_fovx(float fov) const; \
    int get_fovy(float& fov) const; \
    int set_fovy(float fov) const; \
    int get_center(float& x, float& y) const; \
    int set_center(float x, float y) const; \
    int get_view(int& view) const; \
    int set_view(int view) const; \
    int get_aspect(float& aspect) const; \
    int set_aspect(float aspect) const; \
    int get_near(float& near_plane) const; \
    int set_near(float near_plane) const; \
    int get_far(float& far_plane) const; \
    int set_far(float far_plane) const; \
    int get_decouple_position(int& decoupled) const; \
    int set_decouple_position(int decoupled) const; \
    int get_decouple_direction(int& decoupled) const; \
    int set_decouple_direction(int decoupled) const; \
    int get_decouple_fov(int& decoupled) const; \
    int set_decouple_fov(int decoupled) const; \
    int get_tracking_active(int& active) const; \
    int set_tracking_active(int active) const; \
    int get_tracking_container(container& container) const; \
    int set_tracking_container(container const& container) const; \
    int get_tracking_offset(float& x, float& y, float& z) const; \
    int set_tracking_offset(float x, float y, float z) const; \
    int get_focal_plane(float& distance) const; \
    int set_focal_plane(float distance) const; \
    int get_focal_range(float& range) const; \
    int set_focal_range(float range) const; \
    int get_fstop(float& fstop) const; \
    int set_fstop(float fstop) const; \
    int get_view_matrix(float* matrix) const; \
    int get_projection_matrix(float* matrix) const; \
    int get_user_matrix(float* matrix) const; \
    int set_user_matrix(const float* matrix) const; \
    int get_use_user_matrix(int& use) const; \
    int set_use_user_matrix(int use) const; \
    int get_frustum(float& left, float& right, float& bottom, float& top, float& near_plane, float& far_plane) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const; \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_mode(int& mode) const; \
    int set_mode(int mode) const; \
    int get_ortho_size(float& size) const; \
    int set_ortho_size(float size) const; \
    int get_eye_distance(float& distance) const; \
    int set_eye_distance(float distance) const; \
    int get_convergence(float& distance) const; \
    int set_convergence(float distance) const; \
    int get_up(float& x, float& y, float& z) const; \
    int set_up(float x, float y, float z) const; \
    int get_target(float& x, float& y, float& z) const; \
    int set_target(float x, float y, float z) const; \
    int look_at(float x, float y, float z) const; \
    int reset() const; \
    int get_zoom(float& zoom) const; \
    int set_zoom(float zoom) const; \
    int get_lens_shift(float& x, float& y) const; \
    int set_lens_shift(float x, float y) const; \
    int copy_to(camera const& target) const;

// center has the same get and set of three floats as position, rotation and scaling, but none of
// their animation members.
#define NUVUTIL_MEMBERS_center \
    int get(float& x, float& y, float& z) const; \
    int set(float x, float y, float z) const;

// get_keyframe by index and add_keyframe by time and type each write a keyframe wrapper into the
// reference. delete_keyframe takes a const reference, so after the call the caller's wrapper still
// holds the handle it had, and nothing here resets it to -1.
#define NUVUTIL_MEMBERS_channel \
    int get_swing(int& swing) const; \
    int set_swing(int swing) const; \
    int get_loop(int& loop) const; \
    int set_loop(int loop) const; \
    int get_loop_counter(int& counter) const; \
    int set_loop_counter(int counter) const; \
    int get_start(float& start) const; \
    int set_start(float start) const; \
    int get_end(float& end) const; \
    int set_end(float end) const; \
    int get_keyframe_count(int& count) const; \
    int get_keyframe(int index, keyframe& keyframe) const; \
    int add_keyframe(float time, int type, keyframe& keyframe) const; \
    int delete_keyframe(keyframe const& keyframe) const; \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_minimum(float& value) const; \
    int get_maximum(float& value) const; \
    int clear() const;

// set_track_container reads a container by const reference, and get_track_container writes one
// into the caller's wrapper. Size is a width and height pair, while position and rotation are xyz
// triples.
#define NUVUTIL_MEMBERS_clipper \
    int get_active(int& active) const; \
    int set_active(int active) const; \
    int get_visible(int& visible) const; \
    int set_visible(int visible) const; \
    int get_reverse(int& reverse) const; \
    int set_reverse(int reverse) const; \
    int get_track_container(container& container) const; \
    int set_track_container(container const& container) const; \
    int get_position(float& x, float& y, float& z) const; \
    int set_position(float x, float y, float z) const; \
    int get_rotation(float& x, float& y, float& z) const; \
    int set_rotation(float x, float y, float z) const; \
    int get_size(float& width, float& height) const; \
    int set_size(float width, float height) const;

// The only state here is a single int of planes, read and written as a pair.
#define NUVUTIL_MEMBERS_clipper_target \
    int get_planes(int& planes) const; \
    int set_planes(int planes) const;

// These one-argument forms overload the four-part set_time and get_time declared in clock's own
// body, and the argument count picks one. An int or float passed to set_time converts to double,
// because only one one-argument form exists.
#define NUVUTIL_MEMBERS_clock \
    int set_time(double seconds) const; \
    int get_time(double& seconds) const; \
    int start() const; \
    int stop() const; \
    int resume() const; \
    int get_running(int& running) const; \
    int get_limit(double& seconds) const; \
    int set_limit(double seconds) const; \
    int get_time_difference(double& seconds) const; \
    int get_direction(int& direction) const; \
    int set_direction(int direction) const; \
    int reset() const;

// level_down through prev are the only members in the whole table without const, so they alone may
// rewrite this wrapper's handle_; a const member cannot change it. Also, get_scene and get_path
// here hide the free get_scene and get_path inside container's member bodies, so those free
// functions must be called there as nuvutil::get_scene and nuvutil::get_path. Each part such as
// alpha, key, material, expert and mask has its own get, set, create-by-path, delete and active
// members.
#define NUVUTIL_MEMBERS_container \
    int level_down(); \
    int level_down_2(); \
    int level_up(); \
    int level_up_2(); \
    int next(); \
    int prev(); \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_active(int& active) const; \
    int set_active(int active) const; \
    int get_visible(int& visible) const; \
    int set_visible(int visible) const; \
    int get_pickable(int& pickable) const; \
    int set_pickable(int pickable) const; \
    int remove() const; \
    int delete_under() const; \
    int move(container const& reference, int mode) const; \
    int copy(container const& reference, int mode) const; \
    int get_child_count(int& count) const; \
    int find_child(const char* name, container& child) const; \
    int get_path(const char*& path) const; \
    int get_level(int& level) const; \
    int get_scene(scene& scene) const; \
    int get_visible_in_tree(int& visible) const; \
    int get_position(float& x, float& y, float& z) const; \
    int set_position(float x, float y, float z) const; \
    int get_rotation(float& x, float& y, float& z) const; \
    int set_rotation(float x, float y, float z) const; \
    int get_scaling(float& x, float& y, float& z) const; \
    int set_scaling(float x, float y, float z) const; \
    int get_center(float& x, float& y, float& z) const; \
    int set_center(float x, float y, float z) const; \
    int get_alpha(alpha& alpha) const; \
    int set_alpha(alpha const& alpha) const; \
    int create_alpha(const char* path) const; \
    int delete_alpha() const; \
    int get_alpha_active(int& active) const; \
    int set_alpha_active(int active) const; \
    int get_alpha_value(float& alpha) const; \
    int set_alpha_value(float alpha) const; \
    int get_key(key& key) const; \
    int set_key(key const& key) const; \
    int create_key(const char* path) const; \
    int delete_key() const; \
    int get_key_active(int& active) const; \
    int set_key_active(int active) const; \
    int get_material(material& material) const; \
    int set_material(material const& material) const; \
    int create_material(const char* path) const; \
    int delete_material() const; \
    int get_material_active(int& active) const; \
    int set_material_active(int active) const; \
    int get_geometry(geometry& geometry) const; \
    int set_geometry(geometry const& geometry) const; \
    int create_geometry(const char* path) const; \
    int delete_geometry() const; \
    int get_geometry_active(int& active) const; \
    int set_geometry_active(int active) const; \
    int get_texture(texture& texture) const; \
    int set_texture(texture const& texture) const; \
    int create_texture(const char* path) const; \
    int delete_texture() const; \
    int get_texture_active(int& active) const; \
    int set_texture_active(int active) const; \
    int get_multi_texture(int unit, texture& texture) const; \
    int set_multi_texture(int unit, texture const& texture) const; \
    int create_multi_texture(int unit, const char* path) const; \
    int delete_multi_texture(int unit) const; \
    int get_multi_texture_count(int& count) const; \
    int get_expert(expert& expert) const; \
    int set_expert(expert const& expert) const; \
    int create_expert(const char* path) const; \
    int delete_expert() const; \
    int get_expert_active(int& active) const; \
    int set_expert_active(int active) const; \
    int get_mask(mask& mask) const; \
    int set_mask(mask const& mask) const; \
    int create_mask(const char* path) const; \
    int delete_mask() const; \
    int get_mask_active(int& active) const; \
    int set_mask_active(int active) const; \
    int get_mask_target(mask_target& target) const; \
    int set_mask_target(mask_target const& target) const; \
    int create_mask_target(const char* path) const; \
    int delete_mask_target() const; \
    int get_mask_target_active(int& active) const; \
    int set_mask_target_active(int active) const; \
    int get_clipper_target(clipper_target& target) const; \
    int set_clipper_target(clipper_target const& target) const; \
    int create_clipper_target(const char* path) const; \
    int delete_clipper_target() const; \
    int get_clipper_target_active(int& active) const; \
    int set_clipper_target_active(int active) const; \
    int get_window_mask(window_mask& mask) const; \
    int set_window_mask(window_mask const& mask) const; \
    int create_window_mask(const char* path) const; \
    int delete_window_mask() const; \
    int get_window_mask_active(int& active) const; \
    int set_window_mask_active(int active) const; \
    int get_georef(georef& georef) const; \
    int set_georef(georef const& georef) const; \
    int create_georef(const char* path) const; \
    int delete_georef() const; \
    int get_georef_active(int& active) const; \
    int set_georef_active(int active) const; \
    int get_director(director& director) const; \
    int set_director(director const& director) const; \
    int create_director(const char* path) const; \
    int delete_director() const; \
    int get_director_active(int& active) const; \
    int set_director_active(int active) const; \
    int get_function(const char* plugin, function& function) const; \
    int get_function_count(int& count) const; \
    int get_function_at(int index, function& function) const; \
    int create_function(const char* path) const; \
    int delete_function(function const& function) const; \
    int has_projector() const; \
    int has_projection_target() const; \
    int create_projector() const; \
    int delete_projector() const; \
    int create_projection_target() const; \
    int delete_projection_target() const; \
    int get_bounding_box(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z) const; \
    int get_bounding_box_scaled(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z) const; \
    int get_matrix(float* matrix) const; \
    int get_world_matrix(float* matrix) const; \
    int xy_to_lonlat(float x, float y, double& longitude, double& latitude) const; \
    int lonlat_to_xy(double longitude, double latitude, float& x, float& y) const; \
    int get_transparency(float& transparency) const; \
    int set_transparency(float transparency) const; \
    int get_viewport_mask(int& mask) const; \
    int set_viewport_mask(int mask) const; \
    int get_rotation_order(int& order) const; \
    int set_rotation_order(int order) const; \
    int get_screen_position(float& x, float& y) const; \
    int get_screen_size(float& width, float& height) const; \
    int render() const; \
    int get_render_order(int& order) const; \
    int set_render_order(int order) const; \
    int get_cast_shadows(int& cast) const; \
    int set_cast_shadows(int cast) const; \
    int get_lod(int& level) const; \
    int set_lod(int level) const; \
    int get_selected(int& selected) const; \
    int set_selected(int selected) const; \
    int get_locked(int& locked) const; \
    int set_locked(int locked) const;

// Timeline is read and written as a start and end pair of floats, and frame and offset as single
// floats. start_reverse appears beside start, stop and resume, as in stage.
#define NUVUTIL_MEMBERS_director \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int start() const; \
    int start_reverse() const; \
    int stop() const; \
    int resume() const; \
    int get_running(int& running) const; \
    int get_frame(float& frame) const; \
    int set_frame(float frame) const; \
    int get_timeline(float& start, float& end) const; \
    int set_timeline(float start, float end) const; \
    int get_offset(float& offset) const; \
    int set_offset(float offset) const;

// All members are int flags or modes, except the outline colour, which is three floats with no
// alpha.
#define NUVUTIL_MEMBERS_expert \
    int get_back_side(int& draw) const; \
    int set_back_side(int draw) const; \
    int get_wire_frame(int& wire) const; \
    int set_wire_frame(int wire) const; \
    int get_outline(int& outline) const; \
    int set_outline(int outline) const; \
    int get_outline_color(float& r, float& g, float& b) const; \
    int set_outline_color(float r, float g, float b) const; \
    int get_two_sided_lighting(int& two_sided) const; \
    int set_two_sided_lighting(int two_sided) const; \
    int get_depth_buffer_draw(int& draw) const; \
    int set_depth_buffer_draw(int draw) const; \
    int get_line_antialias(int& antialias) const; \
    int set_line_antialias(int antialias) const; \
    int get_separate_specular(int& separate) const; \
    int set_separate_specular(int separate) const; \
    int get_mirror(int& mirror) const; \
    int set_mirror(int mirror) const; \
    int get_render_mode(int& mode) const; \
    int set_render_mode(int mode) const; \
    int get_transparency_mode(int& mode) const; \
    int set_transparency_mode(int mode) const; \
    int get_shade_mode(int& mode) const; \
    int set_shade_mode(int mode) const; \
    int get_render_loops(int& loops) const; \
    int set_render_loops(int loops) const;

// Per-character queries take an int code. get_kerning takes two codes, first then second, and
// get_geomod writes a geomod wrapper for a code. get_height is the one metric that takes no code.
#define NUVUTIL_MEMBERS_font \
    int reload() const; \
    int close() const; \
    int get_character_name(int code, const char*& name) const; \
    int get_use(int& use) const; \
    int set_use(int use) const; \
    int get_advance(int code, float& advance) const; \
    int get_width(int code, float& width) const; \
    int get_height(float& height) const; \
    int get_kerning(int first, int second, float& kerning) const; \
    int get_bounding_box(int code, float& min_x, float& min_y, float& max_x, float& max_y) const; \
    int get_geomod(int code, geomod& geomod) const;

// dispatcher takes a pointer-sized op and an untyped const void* argument, and this declaration
// fixes no type for what the argument points to. get_dataptr writes a void* into the caller's
// reference.
#define NUVUTIL_MEMBERS_function \
    int get_type(const char*& plugin) const; \
    int get_dataptr(void*& block) const; \
    int dispatcher(intptr_t op, const void* argument) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const;

// This set_changed has the same signature as object::set_changed, so on a geometry it hides the
// base one. It is not virtual, so a call made through an object reference still reaches object's
// member.
#define NUVUTIL_MEMBERS_geometry \
    int get_type(const char*& plugin) const; \
    int set_changed() const; \
    int rebuild() const; \
    int get_texture_scale(float& u, float& v) const; \
    int set_texture_scale(float u, float v) const; \
    int get_detail(int& detail) const; \
    int set_detail(int detail) const; \
    int dispatcher(intptr_t op, const void* argument) const; \
    int get_geomod(geomod& geomod) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const;

// Meshes are addressed by int index, and vertices by mesh index then vertex index. Colours carry
// four floats including alpha, and texture coordinates two.
#define NUVUTIL_MEMBERS_geomod \
    int get_mesh_count(int& count) const; \
    int add_mesh(int type) const; \
    int delete_mesh(int mesh) const; \
    int get_mesh_type(int mesh, int& type) const; \
    int set_mesh_type(int mesh, int type) const; \
    int get_mesh_active(int mesh, int& active) const; \
    int set_mesh_active(int mesh, int active) const; \
    int get_vertex_count(int mesh, int& count) const; \
    int add_vertex(int mesh, float x, float y, float z) const; \
    int delete_vertex(int mesh, int vertex) const; \
    int get_vertex(int mesh, int vertex, float& x, float& y, float& z) const; \
    int set_vertex(int mesh, int vertex, float x, float y, float z) const; \
    int get_normal(int mesh, int vertex, float& x, float& y, float& z) const; \
    int set_normal(int mesh, int vertex, float x, float y, float z) const; \
    int get_texcoord(int mesh, int vertex, float& u, float& v) const; \
    int set_texcoord(int mesh, int vertex, float u, float v) const; \
    int get_color(int mesh, int vertex, float& r, float& g, float& b, float& a) const; \
    int set_color(int mesh, int vertex, float r, float g, float b, float a) const; \
    int clear() const; \
    int update() const; \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_smooth(int& smooth) const; \
    int set_smooth(int smooth) const;

// Every coordinate here is double. By contrast, container's xy_to_lonlat and lonlat_to_xy take
// float x and y with double longitude and latitude. The parameter accessors come in int, float,
// double and text forms, each addressed by an int index.
#define NUVUTIL_MEMBERS_georef \
    int lonlat_to_xy(double longitude, double latitude, double& x, double& y) const; \
    int xy_to_lonlat(double x, double y, double& longitude, double& latitude) const; \
    int lonlat_to_normalized(double longitude, double latitude, double& x, double& y) const; \
    int normalized_to_lonlat(double x, double y, double& longitude, double& latitude) const; \
    int lonlat_to_model(double longitude, double latitude, double& x, double& y) const; \
    int model_to_lonlat(double x, double y, double& longitude, double& latitude) const; \
    int get_type(int& type) const; \
    int set_type(int type) const; \
    int get_subtype(int& subtype) const; \
    int set_subtype(int subtype) const; \
    int get_param_int(int index, int& value) const; \
    int set_param_int(int index, int value) const; \
    int get_param_float(int index, float& value) const; \
    int set_param_float(int index, float value) const; \
    int get_param_double(int index, double& value) const; \
    int set_param_double(int index, double value) const; \
    int get_param_text(int index, const char*& value) const; \
    int set_param_text(int index, const char* value) const; \
    int get_change_id(int& id) const; \
    int copy_from(georef const& source) const; \
    int reset() const;

// Here get_viewport and set_viewport hide the free get_viewport and set_viewport inside image's
// member bodies, which then must call nuvutil:: to reach them. copy writes a new image wrapper
// into its parameter, which is also called copy. load_sub_texture takes untyped data, and its
// layout is not given by this signature.
#define NUVUTIL_MEMBERS_image \
    int reload() const; \
    int close() const; \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_location(const char*& location) const; \
    int set_location(const char* location) const; \
    int get_size(int& width, int& height) const; \
    int set_size(int width, int height) const; \
    int get_data_size(int& bytes) const; \
    int get_pixel(int x, int y, int& rgba) const; \
    int set_pixel(int x, int y, int rgba) const; \
    int get_format(int& format) const; \
    int set_format(int format) const; \
    int get_crop(int& x, int& y, int& width, int& height) const; \
    int set_crop(int x, int y, int width, int height) const; \
    int scale(int width, int height) const; \
    int blur(int radius) const; \
    int flip(int horizontal) const; \
    int rebuild_texture() const; \
    int copy(image& copy) const; \
    int load_sub_texture(int x, int y, int width, int height, const void* data) const; \
    int get_chroma_key_color(float& r, float& g, float& b) const; \
    int set_chroma_key_color(float r, float g, float b) const; \
    int get_chroma_key_active(int& active) const; \
    int set_chroma_key_active(int active) const; \
    int get_chroma_key_tolerance(float& tolerance) const; \
    int set_chroma_key_tolerance(float tolerance) const; \
    int get_load_scale(float& r, float& g, float& b, float& a) const; \
    int set_load_scale(float r, float g, float b, float a) const; \
    int get_load_bias(float& r, float& g, float& b, float& a) const; \
    int set_load_bias(float r, float g, float b, float a) const; \
    int get_geo_bounds(double& west, double& south, double& east, double& north) const; \
    int set_geo_bounds(double west, double south, double east, double north) const; \
    int get_georef(georef& georef) const; \
    int create_georef(const char* path) const; \
    int delete_georef() const; \
    int get_subScene_scene(scene& scene) const; \
    int set_subScene_scene(scene const& scene) const; \
    int get_viewport(int& number) const; \
    int set_viewport(int number) const; \
    int get_viewport_camera(camera& camera) const; \
    int set_viewport_camera(camera const& camera) const; \
    int get_depth(int& bits) const; \
    int set_depth(int bits) const; \
    int get_mipmap(int& mipmap) const; \
    int set_mipmap(int mipmap) const; \
    int get_gamma(float& gamma) const; \
    int set_gamma(float gamma) const; \
    int get_brightness(float& brightness) const; \
    int set_brightness(float brightness) const; \
    int get_contrast(float& contrast) const; \
    int set_contrast(float contrast) const; \
    int get_opacity(float& opacity) const; \
    int set_opacity(float opacity) const; \
    int clear(float r, float g, float b, float a) const; \
    int invert() const; \
    int grayscale() const;

// These are four int or float pairs. The alpha here is a float value of the key, separate from the
// alpha wrapper class.
#define NUVUTIL_MEMBERS_key \
    int get_use_rgb(int& use) const; \
    int set_use_rgb(int use) const; \
    int get_use_key(int& use) const; \
    int set_use_key(int use) const; \
    int get_auto_alpha(int& automatic) const; \
    int set_auto_alpha(int automatic) const; \
    int get_alpha(float& value) const; \
    int set_alpha(float value) const;

// Each value kind has its own pair: float, bool, int, event name and data, colour (four floats)
// and xyz. The kind a keyframe holds comes from get_type in objects.hpp, and this header does not
// fix the result of calling a pair of another kind. get_channel writes the owning channel into a
// wrapper.
#define NUVUTIL_MEMBERS_keyframe \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_time(float& time) const; \
    int set_time(float time) const; \
    int get_channel(channel& channel) const; \
    int clear() const; \
    int get_float_value(float& value) const; \
    int set_float_value(float value) const; \
    int get_float_interpolation(int& interpolation) const; \
    int set_float_interpolation(int interpolation) const; \
    int get_bool_value(int& value) const; \
    int set_bool_value(int value) const; \
    int get_int_value(int& value) const; \
    int set_int_value(int value) const; \
    int get_event_name(const char*& name) const; \
    int set_event_name(const char* name) const; \
    int get_event_data(const char*& data) const; \
    int set_event_data(const char* data) const; \
    int get_color_value(float& r, float& g, float& b, float& a) const; \
    int set_color_value(float r, float g, float b, float a) const; \
    int get_color_interpolation(int& interpolation) const; \
    int set_color_interpolation(int interpolation) const; \
    int get_xyz_value(float& x, float& y, float& z) const; \
    int set_xyz_value(float x, float y, float z) const; \
    int get_xyz_interpolation(int& interpolation) const; \
    int set_xyz_interpolation(int interpolation) const; \
    int get_locked(int& locked) const; \
    int set_locked(int locked) const; \
    int get_selected(int& selected) const; \
    int set_selected(int selected) const;

// None of these signatures carries a component. The only component the class holds is its own
// component_, set by its constructor. The in and out handles are each a time and value pair of
// floats.
#define NUVUTIL_MEMBERS_keyframe_handle \
    int get_handle_in(float& time, float& value) const; \
    int set_handle_in(float time, float value) const; \
    int get_handle_out(float& time, float& value) const; \
    int set_handle_out(float time, float value) const; \
    int get_handle_mode(int& mode) const; \
    int set_handle_mode(int mode) const;

// Attenuation is three floats in the order constant, linear, quadratic. Colours are rgb triples
// with no alpha, and tracking uses the same container pair as camera.
#define NUVUTIL_MEMBERS_light \
    int get_active(int& active) const; \
    int set_active(int active) const; \
    int get_type(int& type) const; \
    int set_type(int type) const; \
    int get_position(float& x, float& y, float& z) const; \
    int set_position(float x, float y, float z) const; \
    int get_rotation(float& x, float& y, float& z) const; \
    int set_rotation(float x, float y, float z) const; \
    int get_attenuation(float& constant, float& linear, float& quadratic) const; \
    int set_attenuation(float constant, float linear, float quadratic) const; \
    int get_cutoff(float& angle) const; \
    int set_cutoff(float angle) const; \
    int get_exponent(float& exponent) const; \
    int set_exponent(float exponent) const; \
    int get_ambient(float& r, float& g, float& b) const; \
    int set_ambient(float r, float g, float b) const; \
    int get_diffuse(float& r, float& g, float& b) const; \
    int set_diffuse(float r, float g, float b) const; \
    int get_specular(float& r, float& g, float& b) const; \
    int set_specular(float r, float g, float b) const; \
    int get_tracking_active(int& active) const; \
    int set_tracking_active(int active) const; \
    int get_tracking_container(container& container) const; \
    int set_tracking_container(container const& container) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const; \
    int reset() const;

// mask and mask_target have identical member lists but are distinct classes. A mask wrapper
// therefore cannot be passed where container's set_mask_target expects a mask_target, and the
// reverse fails too.
#define NUVUTIL_MEMBERS_mask \
    int get_layer(int& layer) const; \
    int set_layer(int layer) const;

#define NUVUTIL_MEMBERS_mask_target \
    int get_layer(int& layer) const; \
    int set_layer(int layer) const;

// Colours are rgb triples, and alpha is a separate float pair. The member names use enlighted as
// they stand.
#define NUVUTIL_MEMBERS_material \
    int get_enlighted(int& lit) const; \
    int set_enlighted(int lit) const; \
    int get_color(float& r, float& g, float& b) const; \
    int set_color(float r, float g, float b) const; \
    int get_ambient(float& r, float& g, float& b) const; \
    int set_ambient(float r, float g, float b) const; \
    int get_diffuse(float& r, float& g, float& b) const; \
    int set_diffuse(float r, float g, float b) const; \
    int get_specular(float& r, float& g, float& b) const; \
    int set_specular(float r, float g, float b) const; \
    int get_emission(float& r, float& g, float& b) const; \
    int set_emission(float r, float g, float b) const; \
    int get_alpha(float& alpha) const; \
    int set_alpha(float alpha) const; \
    int get_shininess(float& shininess) const; \
    int set_shininess(float shininess) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const;

// position, rotation and scaling share one list: a get and set of three floats, plus animation
// access.
#define NUVUTIL_MEMBERS_position \
    int get(float& x, float& y, float& z) const; \
    int set(float x, float y, float z) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const;

// This is projector's mask pair and clear_mask without any of its fov or texture members.
#define NUVUTIL_MEMBERS_projection_target \
    int get_mask(int& mask) const; \
    int set_mask(int mask) const; \
    int clear_mask() const;

// Texture scale and bias are two-float pairs in u and v. The mask is a single int with its own
// clear_mask.
#define NUVUTIL_MEMBERS_projector \
    int get_fov(float& fov) const; \
    int set_fov(float fov) const; \
    int get_mask(int& mask) const; \
    int set_mask(int mask) const; \
    int clear_mask() const; \
    int get_texture_scale(float& u, float& v) const; \
    int set_texture_scale(float u, float v) const; \
    int get_texture_bias(float& u, float& v) const; \
    int set_texture_bias(float u, float v) const;

#define NUVUTIL_MEMBERS_rotation \
    int get(float& x, float& y, float& z) const; \
    int set(float x, float y, float z) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const;

#define NUVUTIL_MEMBERS_scaling \
    int get(float& x, float& y, float& z) const; \
    int set(float x, float y, float z) const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const;

// get_current_camera and set_current_camera work with an int number, while get_camera turns a
// number into a camera wrapper. The s2v members here carry two floats for scale and an int for
// active. The vec3 position and centre forms are declared in scene's own body in objects.hpp.
#define NUVUTIL_MEMBERS_scene \
    int get_name(const char*& name) const; \
    int set_name(const char* name) const; \
    int get_background_color(float& r, float& g, float& b, float& a) const; \
    int set_background_color(float r, float g, float b, float a) const; \
    int get_background_image(image& image) const; \
    int set_background_image(image const& image) const; \
    int get_background_active(int& active) const; \
    int set_background_active(int active) const; \
    int get_alpha_clear_value(float& value) const; \
    int set_alpha_clear_value(float value) const; \
    int get_video_format(int& format) const; \
    int set_video_format(int format) const; \
    int get_video_download(int& download) const; \
    int set_video_download(int download) const; \
    int get_current_camera(int& number) const; \
    int set_current_camera(int number) const; \
    int redraw() const; \
    int get_function(const char* name, function& function) const; \
    int get_function_count(int& count) const; \
    int create_function(const char* plugin) const; \
    int delete_function(function const& function) const; \
    int get_auto_key(int& automatic) const; \
    int set_auto_key(int automatic) const; \
    int get_container_count(int& count) const; \
    int s2v_get_scale(int index, float& x, float& y) const; \
    int s2v_set_scale(int index, float x, float y) const; \
    int s2v_get_active(int index, int& active) const; \
    int s2v_set_active(int index, int active) const; \
    int get_culling(int& culling) const; \
    int set_culling(int culling) const; \
    int get_depth_sort(int& sort) const; \
    int set_depth_sort(int sort) const; \
    int get_sort_priority(int index, int& priority) const; \
    int set_sort_priority(int index, int priority) const; \
    int get_depth_buffer(int& bits) const; \
    int set_depth_buffer(int bits) const; \
    int get_relevant_area(float& x, float& y, float& width, float& height) const; \
    int set_relevant_area(float x, float y, float width, float height) const; \
    int get_camera(int number, camera& camera) const; \
    int get_stage(stage& stage) const; \
    int get_fog_active(int& active) const; \
    int set_fog_active(int active) const; \
    int get_fog_color(float& r, float& g, float& b) const; \
    int set_fog_color(float r, float g, float b) const; \
    int get_ambient_light(float& r, float& g, float& b) const; \
    int set_ambient_light(float r, float g, float b) const;

// get_id looks a sensor up by name, and get_free_id takes nothing but the out value. Each returns
// an int id rather than filling a sensor wrapper. Data can be read and written as float, int,
// double or a three-float vector.
#define NUVUTIL_MEMBERS_sensor \
    int get_id(const char* name, int& id) const; \
    int get_free_id(int& id) const; \
    int get_active(int& active) const; \
    int set_active(int active) const; \
    int get_type(int& type) const; \
    int set_type(int type) const; \
    int get_sensor_name(const char*& name) const; \
    int set_sensor_name(const char* name) const; \
    int get_channel_name(const char*& name) const; \
    int set_channel_name(const char* name) const; \
    int get_data_float(float& value) const; \
    int set_data_float(float value) const; \
    int get_data_int(int& value) const; \
    int set_data_int(int value) const; \
    int get_data_double(double& value) const; \
    int set_data_double(double value) const; \
    int get_data_vector(float& x, float& y, float& z) const; \
    int set_data_vector(float x, float y, float z) const;

// Directors are found and added by name. delete_director takes a director wrapper by const
// reference, so that wrapper keeps its handle after the call.
#define NUVUTIL_MEMBERS_stage \
    int start() const; \
    int start_reverse() const; \
    int stop() const; \
    int resume() const; \
    int get_frame(float& frame) const; \
    int set_frame(float frame) const; \
    int get_director(const char* name, director& director) const; \
    int add_director(const char* name) const; \
    int delete_director(director const& director) const; \
    int get_director_count(int& count) const; \
    int get_timeline(float& start, float& end) const; \
    int set_timeline(float start, float end) const;

// This create_texture takes a width and height, whereas container's create_texture takes a path;
// the two are distinct members of different classes. get_format has no matching setter.
// load_sub_texture_3d takes a box and untyped data.
#define NUVUTIL_MEMBERS_texture \
    int get_map_type(int& type) const; \
    int set_map_type(int type) const; \
    int get_wrap_type(int& type) const; \
    int set_wrap_type(int type) const; \
    int get_environment(int& environment) const; \
    int set_environment(int environment) const; \
    int get_quality(int& quality) const; \
    int set_quality(int quality) const; \
    int get_effect(int& effect) const; \
    int set_effect(int effect) const; \
    int get_blend_type(int& type) const; \
    int set_blend_type(int type) const; \
    int get_blend_value(float& value) const; \
    int set_blend_value(float value) const; \
    int get_wrap_values(int& u, int& v) const; \
    int set_wrap_values(int u, int v) const; \
    int get_blend_color(float& r, float& g, float& b, float& a) const; \
    int set_blend_color(float r, float g, float b, float a) const; \
    int get_mapping_position(float& x, float& y, float& z) const; \
    int set_mapping_position(float x, float y, float z) const; \
    int get_mapping_rotation(float& x, float& y, float& z) const; \
    int set_mapping_rotation(float x, float y, float z) const; \
    int get_mapping_scale(float& x, float& y, float& z) const; \
    int set_mapping_scale(float x, float y, float z) const; \
    int get_image(image& image) const; \
    int set_image(image const& image) const; \
    int get_second_image(image& image) const; \
    int set_second_image(image const& image) const; \
    int get_draw(int& draw) const; \
    int set_draw(int draw) const; \
    int get_optimize(int& optimize) const; \
    int set_optimize(int optimize) const; \
    int get_matrix(float* matrix) const; \
    int set_matrix(const float* matrix) const; \
    int create_texture(int width, int height) const; \
    int delete_texture() const; \
    int get_size(int& width, int& height) const; \
    int load_sub_texture_3d(int x, int y, int z, int width, int height, int depth, const void* data) const; \
    int get_filter_min(int& filter) const; \
    int set_filter_min(int filter) const; \
    int get_filter_mag(int& filter) const; \
    int set_filter_mag(int filter) const; \
    int get_anisotropy(float& anisotropy) const; \
    int set_anisotropy(float anisotropy) const; \
    int get_mipmap(int& mipmap) const; \
    int set_mipmap(int mipmap) const; \
    int generate_mipmaps() const; \
    int get_animation(animation& animation) const; \
    int create_animation() const; \
    int delete_animation() const; \
    int get_format(int& format) const;

// viewport has only its explicit int constructor, not object's default one, so a wrapper must be
// built from a number before any of these calls. Here get_clear_color, set_clear_color,
// get_clear_depth and set_clear_depth hide the free functions of the same names inside viewport's
// member bodies.
#define NUVUTIL_MEMBERS_viewport \
    int get_active(int& active) const; \
    int set_active(int active) const; \
    int get_origin(int& x, int& y) const; \
    int set_origin(int x, int y) const; \
    int get_size(int& width, int& height) const; \
    int set_size(int width, int height) const; \
    int get_camera(int& number) const; \
    int set_camera(int number) const; \
    int get_clear_color(float& r, float& g, float& b, float& a) const; \
    int set_clear_color(float r, float g, float b, float a) const; \
    int get_clear_depth(float& depth) const; \
    int set_clear_depth(float depth) const; \
    int get_clear_stencil(int& stencil) const; \
    int set_clear_stencil(int stencil) const; \
    int get_mask(int& mask) const; \
    int set_mask(int mask) const; \
    int get_stereo(int& stereo) const; \
    int set_stereo(int stereo) const; \
    int clear() const;

// Position and size are two-float pairs. Tracking uses a container wrapper, as in clipper.
#define NUVUTIL_MEMBERS_window_mask \
    int get_position(float& x, float& y) const; \
    int set_position(float x, float y) const; \
    int get_size(float& width, float& height) const; \
    int set_size(float width, float height) const; \
    int get_inherit(int& inherit) const; \
    int set_inherit(int inherit) const; \
    int get_track_container(container& container) const; \
    int set_track_container(container const& container) const; \
    int get_active(int& active) const; \
    int set_active(int active) const;

// From here on, each declaration is a namespace-level function that takes no wrapper handle first.
// Wrappers appear only as explicit arguments or out parameters.
int send_gui_parameter_show(const char* name, int show);
int renderer_reset();
int send_error_msg(const char* text);
// container_set_open and container_get_open take the container as a const reference argument, not
// as a member call. The state is written into an int.
int container_set_open(container const& container, int open);
int container_get_open(container const& container, int& open);
int get_tree_editor_open(int& open);
int set_tree_editor_open(int open);
int open_container_editor(container const& container);
int editor_command(const char* command);
// This is declared together with hide_working_dialog; neither signature says whether calls must be
// paired.
int show_working_dialog(const char* message);
int hide_working_dialog();
// This is the only function in the table whose output is an unsigned char rather than an int.
int get_is_on_air(unsigned char& on_air);
int get_edit_mode(int& mode);
int set_edit_mode(int mode);
int get_record_mode(int& mode);
int set_record_mode(int mode);
int get_font_thread_active(int& active);
int set_font_thread_active(int active);
int get_icon(const char*& path);
int set_icon(const char* path);
// Sends a command text and writes a reply pointer into the caller's const char* reference.
// get_last_answer and get_last_error give texts the same way.
int send_command(const char* command, const char*& reply);
int get_last_answer(const char*& answer);
int get_last_error(const char*& error);
int get_system_id(int& id);
int get_refresh_rate(float& rate);
int get_retrace_counter(int& counter);
int get_mouse_position(int& x, int& y);
int get_mouse_buttons(int& buttons);
int get_window_size(int& width, int& height);
int get_cursor(int& cursor);
int set_cursor(int cursor);
int get_viewport_count(int& count);
// This overload writes a viewport wrapper for an index. The four-int get_viewport further down is
// a different overload, and the argument count chooses between them.
int get_viewport(int index, viewport& viewport);
int get_foreground_image(image& image);
int set_foreground_image(image const& image);
// The parameters name four edges (left, top, right, bottom), whereas image's set_crop takes an
// origin and a size.
int get_crop_values(int& left, int& top, int& right, int& bottom);
int set_crop_values(int left, int top, int right, int bottom);
int post_event(const char* event);
int get_last_event(const char*& event);
int get_user_area(int& x, int& y, int& width, int& height);
int set_user_area(int x, int y, int width, int height);
// Paths are chosen by an int which, and the getter writes a pointer into the caller's reference.
int get_path(int which, const char*& path);
int set_path(int which, const char* path);
int get_feature(const char* name, int& enabled);
int set_feature(const char* name, int enabled);
// The int parameter is named viewport, which is legal in a declaration. In a definition, though,
// it would hide the viewport class inside the body. The scene comes back as a wrapper through the
// reference.
int get_scene(int viewport, scene& scene);
int set_scene_by_id(int viewport, scene const& scene);
// load_scene writes the loaded scene's wrapper into the reference, and unload_scene_by_id takes a
// scene by const reference, so the caller's wrapper keeps its handle afterwards.
int load_scene(const char* name, scene& scene);
int unload_scene_by_id(scene const& scene);
int get_post_layer(scene& scene);
int set_post_layer(scene const& scene);
// Writes an image wrapper for the imported path. This differs from image::create_from_file, which
// fills the wrapper it is called on.
int import_image(const char* path, image& image);
int get_data_root(const char*& path);
int set_data_root(const char* path);
// Inside camera's member bodies this free function is hidden by camera::get_aspect, so it must be
// written nuvutil::get_aspect there.
int get_aspect(float& aspect);
int get_output_size(int& width, int& height);
int get_computer_type(int& type);
int get_video_data(int& format, int& field_rate);
// The time code comes back as four ints: hours, minutes, seconds and frames.
int get_time_code(int& hours, int& minutes, int& seconds, int& frames);
int get_field_dominance(int& dominance);
int get_version(const char*& version);
int get_language(const char*& language);
int set_language(const char* language);
int get_is_rendering(int& rendering);
int set_mouse_position(int x, int y);
// From get_blend to set_logic_op, each state is a get and set pair of ints or floats. Their
// encodings are not fixed by these signatures.
int get_blend(int& enabled);
int set_blend(int enabled);
int get_blend_func(int& source, int& destination);
int set_blend_func(int source, int destination);
int get_depth_test(int& enabled);
int set_depth_test(int enabled);
int get_depth_write(int& enabled);
int set_depth_write(int enabled);
int get_depth_func(int& func);
int set_depth_func(int func);
int get_cull_face(int& enabled);
int set_cull_face(int enabled);
int get_cull_mode(int& mode);
int set_cull_mode(int mode);
int get_front_face(int& mode);
int set_front_face(int mode);
int get_line_width(float& width);
int set_line_width(float width);
int get_point_size(float& size);
int set_point_size(float size);
int get_polygon_mode(int& mode);
int set_polygon_mode(int mode);
// The colour mask is four separate ints for the channels, not one packed value.
int get_color_mask(int& r, int& g, int& b, int& a);
int set_color_mask(int r, int g, int b, int a);
int get_clear_color(float& r, float& g, float& b, float& a);
int set_clear_color(float r, float g, float b, float a);
int get_clear_depth(float& depth);
int set_clear_depth(float depth);
int get_stencil_test(int& enabled);
int set_stencil_test(int enabled);
// The stencil function and operation each move three values at once. The getters write all three
// into references.
int get_stencil_func(int& func, int& reference, int& mask);
int set_stencil_func(int func, int reference, int mask);
int get_stencil_op(int& fail, int& depth_fail, int& pass);
int set_stencil_op(int fail, int depth_fail, int pass);
int get_scissor_test(int& enabled);
int set_scissor_test(int enabled);
int get_scissor_box(int& x, int& y, int& width, int& height);
int set_scissor_box(int x, int y, int width, int height);
// This four-int overload sits beside get_viewport(int, viewport&) above. A call with one int and a
// viewport picks that one, and a call with four ints picks this.
int get_viewport(int& x, int& y, int& width, int& height);
int set_viewport(int x, int y, int width, int height);
int get_alpha_test(int& enabled);
int set_alpha_test(int enabled);
// The alpha function pairs an int mode with a float reference value, the only mixed pair in this
// run.
int get_alpha_func(int& func, float& reference);
int set_alpha_func(int func, float reference);
int get_lighting(int& enabled);
int set_lighting(int enabled);
int get_fog(int& enabled);
int set_fog(int enabled);
int get_texture_2d(int& enabled);
int set_texture_2d(int enabled);
int get_shade_model(int& model);
int set_shade_model(int model);
int get_dither(int& enabled);
int set_dither(int enabled);
// The polygon offset is two floats, factor then units.
int get_polygon_offset(float& factor, float& units);
int set_polygon_offset(float factor, float units);
int get_logic_op(int& op);
// This ends the table's free functions. The closing namespace brace below has no number.
int set_logic_op(int op);

}  // namespace nuvutil
