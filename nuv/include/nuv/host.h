/* The renderer host's C plug-in interface: its 921 functions and the plug-in's exports.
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

/* The host's functions, one declaration each, made from the table of nuv/interface/ (family,
 * operation, result and parameters): registration (inside PLUGIN_INIT only), geometry building
 * (inside PLUGIN_NEW_GEOM), the GLU pair, and the scene functions "_api__" + family + "_" +
 * operation by family. Lookups return the handle or -1; "local" lookups answer for the plug-in
 * instance whose entry point is running. */
#include "nuv/host_functions.h"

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
