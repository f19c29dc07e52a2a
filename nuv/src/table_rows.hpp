// The host functions that the value store does, as rows of data: the generated exports pass
// their row and arguments to run(), which reads the row's descriptor (what the object is, what
// the function does, its parameters) and does it over the scene. Host thread only.
#pragma once

#include "scene_object.hpp"

#include <cstddef>
#include <initializer_list>

namespace nuvhost::rows {

// One argument of an exported function: integers, reals and pointers each in their field.
struct argument {
    argument(int v) : integer(v) {}
    argument(unsigned char v) : integer(v) {}
    argument(long v) : integer(v) {}
    argument(float v) : real(v) {}
    argument(double v) : real(v) {}
    template <class T>
    argument(T* p) : pointer(static_cast<const void*>(p)) {}
    long long integer = 0;
    double real = 0;
    const void* pointer = nullptr;
};

// Where a function finds its object: by handle and kind, the host's own state, the render
// context, or a viewport by number.
enum class place : unsigned char { object, host, context, viewport };

enum class operation : unsigned char {
    get,  // the values kept under the key, or the defaults before the first set
    set,
    act,    // writes fixed values or arguments under keys
    count,  // adds one to the counter under the key
    part_get,
    part_set,
    part_create,
    part_delete,
    part_count,
    animation_get,
    animation_create,
    animation_delete
};

enum class form : unsigned char {
    self,
    self_address,
    component,
    value,
    out,
    array,
    text_list,
    wrapper_in,
    wrapper_out
};
enum class base : unsigned char { none, integer, real_float, real_double, text, uchar, pointer, intptr };

struct parameter {
    form f;
    base b;
    unsigned char width;  // arrays: the values; 1 otherwise
    bool key;             // a key parameter: its value is part of the key
    kind wrapper_kind;    // wrapper parameters: the object's kind
};

// A fixed value or the argument at an index (its number or its text).
struct value {
    int argument;  // -1 for the fixed value
    double number;
    const char* text;  // a fixed text; nullptr for a number
};

// A stretch of one of the row set's lists.
struct span {
    unsigned short first, count;
};

struct act {
    const char* key;
    span values;
};

enum class requirement : unsigned char { none, projector, projection_target };

struct row {
    const char* name;  // the function's
    int id;            // the function's number in host_functions
    place where;
    kind subject;
    requirement require;
    operation op;
    const char* key;  // the value's key, the part's kind or the counter
    kind part_kind;
    span parameters;
    span defaults;  // in values
    span acts;
};

// The generated rows with their parameters, values and acts.
struct row_set {
    const row* rows;
    std::size_t row_count;
    const parameter* parameters;
    const value* values;
    const act* acts;
};
extern const row_set table;

// Counts the call, then does the row (an index into table.rows) with the arguments: 0 when the
// object is not a live one of the kind, a pointer is null or the host is told to fail.
int run(int row, std::initializer_list<argument> arguments);

}  // namespace nuvhost::rows
