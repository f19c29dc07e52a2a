/* The renderer host's C plug-in interface, as far as the plug-in SDK and the plug-ins call it.
 *
 * libnuvhost implements every function declared here over an in-memory scene (see
 * nuv/stand_in.hpp for the side that builds the scene and reads back what plug-ins did).
 * Conventions: handles are int, -1 for none; results are int, non-zero for success unless a
 * function says it returns a handle; outputs go through pointers; every list the host fills
 * takes a capacity. All calls run on the host's one calling thread.
 *
 * A plug-in's data block holds the user-data word at offset 0 and then one slot per registered
 * parameter, each NUV_SLOT_SIZE bytes wide, so that a pointer fits in every slot. */
#ifndef NUV_HOST_H
#define NUV_HOST_H

#include <stddef.h>
#include <stdint.h>

#define NUV_SLOT_SIZE ((int)sizeof(void*))

#if defined(__GNUC__)
#define NUV_HOST_API __attribute__((visibility("default")))
#else
#define NUV_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Host data-type codes of plug-in fields. */
enum {
    NUV_FLOAT = 1,
    NUV_INT = 2,
    NUV_BOOL = 3,
    NUV_COLOR = 4,
    NUV_RADIO = 5,
    NUV_FILE = 7,
    NUV_STRING = 8,
    NUV_CHARACTER_PROPERTY = 9,
    NUV_DATA = 17
};

/* Registration, only inside PLUGIN_INIT. */
NUV_HOST_API int koRegisterPlugin(const char* name);
NUV_HOST_API int koRegisterPluginType(int type);
NUV_HOST_API int koRegisterPluginFolder(const char* folder);
NUV_HOST_API int koRegisterUserData(int size);
NUV_HOST_API int koRegisterParameterString(const char* name, const char* label, const char* def, int a, int b,
                                           const char* charset);
NUV_HOST_API int koRegisterParameterBool(const char* name, const char* label, int def);
NUV_HOST_API int koRegisterParameterInt(const char* name, const char* label, int def, int min, int max);
NUV_HOST_API int koRegisterParameterFloat(const char* name, const char* label, float def, float min, float max);
NUV_HOST_API int koRegisterParameterRadio(const char* name, const char* label, int def, const char* const* choices);
NUV_HOST_API int koRegisterPushButton(const char* name, const char* label, int id);
NUV_HOST_API int koHideParameter(void);
NUV_HOST_API int koRegisterInfoText(const char* key, const char* text);
NUV_HOST_API int koRegisterUseLOD(int use);
NUV_HOST_API int koSendGuiParameterShow(const char* name, int show);

/* Geometry building, inside PLUGIN_NEW_GEOM. */
NUV_HOST_API int koNewGeom(const char* name, int a, int b, int c, int d);
NUV_HOST_API int koNewMesh(int kind);
NUV_HOST_API int koVertex(float x, float y, float z);
NUV_HOST_API int koEndGeom(void);

/* Projection in the GLU manner: column-major matrices, viewport x, y, width, height.
 * 0 when the point cannot be projected (w is 0) or the matrices are singular. */
NUV_HOST_API int nuvGL_gluProject(double ox, double oy, double oz, const double model[16], const double projection[16],
                                  const int viewport[4], double* wx, double* wy, double* wz);
NUV_HOST_API int nuvGL_gluUnProject(double wx, double wy, double wz, const double model[16],
                                    const double projection[16], const int viewport[4], double* ox, double* oy,
                                    double* oz);

/* Object lookup and validity; the lookups return the handle or -1. "Local" lookups answer for
 * the plug-in instance whose entry point is running (-1 outside any entry point). */
NUV_HOST_API int _api__object_valid(int handle);
NUV_HOST_API int _api__set_changed(int handle);
NUV_HOST_API int _api__get_objectid_local(const char* property, int type);
NUV_HOST_API int _api__get_objectid(const char* path, const char* property, int type);
NUV_HOST_API int _api__get_objectid_from_id(int container, const char* property, int type);
NUV_HOST_API int _api__get_objectid_from_objectid(int id);
/* The first container of that name anywhere in the caller's scene, depth first. */
NUV_HOST_API int _api__get_objectid_global(const char* name, const char* property, int type);
NUV_HOST_API int _api__get_sceneid_local(const char* property, int type);
NUV_HOST_API int _api__get_director_id_by_name(const char* name);

/* Plug-in fields. */
NUV_HOST_API int _api__set_plugin_parameter(const char* plugin, const char* field, int* data_type, int* byte_offset,
                                            int* string_length, int* extra_info);
NUV_HOST_API int _api__print_plugin_parameter_all(void);
NUV_HOST_API int _api__print_plugin_parameter(void);
/* value points at the caller's pointer-sized value word. For FILE and STRING the word holds the
 * address of the caller's buffer of string_length + 1 bytes: get copies into it, set copies
 * from it; the host never keeps or replaces that pointer. */
NUV_HOST_API int _api__get_geom_params(int geometry, int data_type, const char* plugin, int byte_offset, void* value);
NUV_HOST_API int _api__set_geom_params(int geometry, int data_type, const char* plugin, int byte_offset, void* value,
                                       int string_length, int extra_info);
NUV_HOST_API int _api__get_function_params(int function, int data_type, const char* plugin, int byte_offset,
                                           void* value);
NUV_HOST_API int _api__set_function_params(int function, int data_type, const char* plugin, int byte_offset,
                                           void* value, int string_length, int extra_info);
NUV_HOST_API int _api__get_text_property(int geometry, int w0, int w34, int* w35, int* w1, int* w2, int* w4, int* w8,
                                         int* w12, int* w16, int* w20, float* w3, float* w5, float* w6, float* w7,
                                         float* w9, float* w13, float* w17, float* w21, float* w24, float* w27,
                                         float* w30, int* w33);
NUV_HOST_API int _api__set_text_property(int geometry, int w0, int w34, int w35_low_byte, int w1, int w2, int w4,
                                         int w8, int w12, int w16, int w20, float w3, float w5, float w6, float w7,
                                         float* w9, float* w13, float* w17, float* w21, float* w24);
NUV_HOST_API int _api__rebuild_geom(int geometry);
NUV_HOST_API int _api__get_function_type(int function, const char** name);
NUV_HOST_API int _api__get_function_dataptr(int function, void** block);
/* op is a four-character code or the address of a NUL-terminated operation name. */
NUV_HOST_API int _api__function_dispatcher(int function, intptr_t op, const void* argument);
NUV_HOST_API int _api__get_scene_function(int scene, const char* name, int* function);

/* Containers. Navigation moves the handle in place and leaves -1 when there is nowhere to go.
 * Add and copy modes: 1 directly after the reference, 2 directly before it, 3 its first child. */
NUV_HOST_API int _api__container_level_down(int* handle);
NUV_HOST_API int _api__container_level_down_2(int* handle);
NUV_HOST_API int _api__container_level_up(int* handle);
NUV_HOST_API int _api__container_level_up_2(int* handle);
NUV_HOST_API int _api__container_next(int* handle);
NUV_HOST_API int _api__container_prev(int* handle);
NUV_HOST_API int _api__container_get_name(int container, const char** name);
NUV_HOST_API int _api__container_set_name(int container, const char* name);
NUV_HOST_API int _api__container_set_active(int container, int active);
NUV_HOST_API int _api__container_get_active(int container, int* active);
NUV_HOST_API int _api__container_add(int reference, int* added, int mode);
NUV_HOST_API int _api__container_copy(int source, int reference, int mode);
NUV_HOST_API int _api__container_move(int container, int reference, int mode);
NUV_HOST_API int _api__container_delete_under(int container);
NUV_HOST_API int _api__container_get_function(int container, const char* plugin, int* function);
/* Writes at most capacity - 1 function handles and then -1. */
NUV_HOST_API int _api__container_get_function_plugins(int container, int* list, int capacity);
NUV_HOST_API int _api__container_create_function(int container, const char* path);
NUV_HOST_API int _api__container_create_geometry(int container, const char* path);
NUV_HOST_API int _api__container_create_material(int container, const char* path);
NUV_HOST_API int _api__container_get_material(int container, int* material);
NUV_HOST_API int _api__container_set_material(int container, int material);
NUV_HOST_API int _api__container_create_texture(int container, const char* path);
NUV_HOST_API int _api__container_get_texture(int container, int* texture);
NUV_HOST_API int _api__container_set_texture(int container, int texture);
NUV_HOST_API int _api__container_get_bounding_box(int container, float* min_x, float* min_y, float* min_z, float* max_x,
                                                  float* max_y, float* max_z);

/* Transformations, materials, textures. */
NUV_HOST_API int _api__get_position(int position, float* x, float* y, float* z);
NUV_HOST_API int _api__set_position(int position, float x, float y, float z);
NUV_HOST_API int _api__get_rotation(int rotation, float* x, float* y, float* z);
NUV_HOST_API int _api__set_rotation(int rotation, float x, float y, float z);
NUV_HOST_API int _api__get_scaling(int scaling, float* x, float* y, float* z);
NUV_HOST_API int _api__set_scaling(int scaling, float x, float y, float z);
NUV_HOST_API int _api__get_material_color(int material, float* r, float* g, float* b);
NUV_HOST_API int _api__set_material_color(int material, float r, float g, float b);
NUV_HOST_API int _api__get_material_ambient(int material, float* r, float* g, float* b);
NUV_HOST_API int _api__set_material_ambient(int material, float r, float g, float b);
NUV_HOST_API int _api__get_material_diffuse(int material, float* r, float* g, float* b);
NUV_HOST_API int _api__set_material_diffuse(int material, float r, float g, float b);
NUV_HOST_API int _api__get_material_specular(int material, float* r, float* g, float* b);
NUV_HOST_API int _api__set_material_specular(int material, float r, float g, float b);
NUV_HOST_API int _api__get_material_emission(int material, float* r, float* g, float* b);
NUV_HOST_API int _api__set_material_emission(int material, float r, float g, float b);
NUV_HOST_API int _api__get_material_enlighted(int material, int* lit);
NUV_HOST_API int _api__set_material_enlighted(int material, int lit);
NUV_HOST_API int _api__get_material_alpha(int material, float* alpha);
NUV_HOST_API int _api__set_material_alpha(int material, float alpha);
NUV_HOST_API int _api__get_material_shininess(int material, float* shininess);
NUV_HOST_API int _api__set_material_shininess(int material, float shininess);
NUV_HOST_API int _api__get_texture_map_type(int texture, int* type);
NUV_HOST_API int _api__set_texture_map_type(int texture, int type);
NUV_HOST_API int _api__get_texture_wrap_type(int texture, int* type);
NUV_HOST_API int _api__set_texture_wrap_type(int texture, int type);

/* Animations of functions and their channels. */
NUV_HOST_API int _api__function_get_animation(int function, int* animation);
/* Gives the function an animation unless it has one. */
NUV_HOST_API int _api__function_create_animation(int function);
NUV_HOST_API int _api__animation_get_channel(int animation, const char* name, int* channel);
NUV_HOST_API int _api__animation_add_channel(int animation, const char* name, int* channel);

/* Pools of named items (numbers 1, 2 and 4 hold typed objects). */
NUV_HOST_API int _api__pool_get_pool(const char* name, int* number);
NUV_HOST_API int _api__pool_pool_exist(const char* name);
NUV_HOST_API int _api__pool_item_exist(int pool, const char* name);
NUV_HOST_API int _api__pool_create_item(int pool, int* item);
NUV_HOST_API int _api__pool_save(int pool, const char* name, int item);
NUV_HOST_API int _api__pool_get_object(int pool, const char* name, int* item);
NUV_HOST_API int _api__pool_delete(int pool, const char* name);
NUV_HOST_API int _api__pool_done_object(int pool, int item);

/* Clocks: time in seconds. */
NUV_HOST_API int _api__clock_set_time(int clock, double seconds);
NUV_HOST_API int _api__clock_get_time(int clock, double* seconds);

/* Sensors. */
NUV_HOST_API int _api__get_free_sensor_id(int* id);
NUV_HOST_API int _api__set_sensor_type(int sensor, int type);
NUV_HOST_API int _api__set_sensor_sensor_name(int sensor, const char* name);
NUV_HOST_API int _api__set_sensor_channel_name(int sensor, const char* name);
NUV_HOST_API int _api__set_sensor_active(int sensor, int active);

/* Images; the create functions return the new handle or a negative number. */
NUV_HOST_API int _api__create_image(int reserved, int a, int b, int c);
NUV_HOST_API int _api__create_image_from_file(int reserved, const char* name);
NUV_HOST_API int _api__save_image(int image, int argument);
NUV_HOST_API int _api__image_set_subScene_scene(int image, int scene);

/* Keyframes. */
NUV_HOST_API int _api__get_keyframe_type(int keyframe, int* code);

/* Projectors and viewports (a projector is a container that has one). */
NUV_HOST_API int _api__container_has_projector(int container);
NUV_HOST_API int _api__container_has_projection_target(int container);
NUV_HOST_API int _api__get_projector_mask(int projector, int* mask);
NUV_HOST_API int _api__set_projector_mask(int projector, int mask);
NUV_HOST_API int _api__get_projector_fov(int projector, float* fov);
NUV_HOST_API int _api__set_projector_fov(int projector, float fov);
NUV_HOST_API int _api__viewport_set_active(int viewport, int active);

/* Cameras: number -1 is the scene's current render camera. */
NUV_HOST_API int _api__get_cameraid_local(const char* property, int type);
NUV_HOST_API int _api__get_cameraid(int number, const char* property, int type);
NUV_HOST_API int _api__get_camera_position(int camera, float* x, float* y, float* z);
NUV_HOST_API int _api__set_camera_position(int camera, float x, float y, float z);

/* Scene, stage, directors. */
NUV_HOST_API int _api__scene_get_root(int scene, int* root);
NUV_HOST_API int _api__scene_get_container(int scene, int number, int* container);
/* Screen-to-video settings, by index. */
NUV_HOST_API int _api__scene_s2v_get_pos(int scene, int index, float* x, float* y, float* z);
NUV_HOST_API int _api__scene_s2v_set_pos(int scene, int index, float x, float y, float z);
NUV_HOST_API int _api__scene_s2v_get_center(int scene, int index, float* x, float* y, float* z);
NUV_HOST_API int _api__scene_s2v_set_center(int scene, int index, float x, float y, float z);
NUV_HOST_API int _api__scene_redraw(int scene);
NUV_HOST_API int _api__scene_get_stage(int scene, int* stage);
NUV_HOST_API int _api__stage_get_director(int stage, const char* name, int* director);
NUV_HOST_API int _api__stage_add_director(int stage, const char* name);

/* Editor. */
NUV_HOST_API int _api__gui_send_error_msg(const char* text);
NUV_HOST_API int _api__gui_container_set_open(int container, int open);

/* Host state and commands. The reply of send_command is host-owned and stays valid until the
 * next command. */
NUV_HOST_API int _api__kolvane_get_is_on_air(unsigned char* on_air);
NUV_HOST_API int _api__kolvane_send_command(const char* command, const char** reply);
NUV_HOST_API int _api__kolvane_get_retrace_counter(int* counter);
NUV_HOST_API int _api__kolvane_unproject(int mode, int container, float x, float y, float* ox, float* oy, float* oz);

/* The console window of the renderer process. The stand-in keeps what is written there in its
 * console record, byte for byte; any thread may write. 0 for a null text or a negative length. */
NUV_HOST_API int nuvConsoleWrite(const char* text, int length);

/* The plug-in's exports, as the host calls them. */
typedef int (*nuv_plugin_init)(void);
typedef void* (*nuv_plugin_init_function)(void* block);
typedef int (*nuv_plugin_changed_callback)(void* block, int parameter);
typedef int (*nuv_plugin_block_entry)(void* block);
typedef int (*nuv_plugin_exec_action)(void* block, int id);

#ifdef __cplusplus
}
#endif

#endif
