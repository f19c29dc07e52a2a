// String resources: the texts a program keeps by number. A program enters its own with
// PAL_STRING_RESOURCE (at static initialisation, in place of a resource script); LoadStringW
// reads them. Any thread once the program's main has begun.
#pragma once

#include "pal/types.h"

// Copies the string `id` of the program (instance null or any value: there is one program) into
// the buffer, cut to size - 1 characters, and a terminator; its length. 0 with 1814 when the
// program has no such string, 87 for a null buffer or a size below 1.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);

namespace pal {
struct string_resource {
    string_resource(UINT id, const WCHAR* text);
};
}  // namespace pal

#define PAL_STRING_RESOURCE(id, text) static const pal::string_resource pal_string_resource_##id(id, text);
