// The cases the table-driven tests walk, made from the host's table in the build
// (table_cases.cpp): every get_/set_ pair of a wrapper, every host function that takes a
// handle, and one wrapper method of each family. Host thread only.
#pragma once

#include <cstddef>

namespace table_cases {

// Sets distinct values (from seed) through the wrapper's setter on the object and reads them
// back through its getter; whether they came back.
struct pair_case {
    const char* getter;
    const char* setter;
    const char* kind;     // of the object the wrapper needs, as the stand-in names kinds
    const char* require;  // a container flag it needs ("projector"), or ""
    bool (*run)(int handle, int seed);
};

// Calls the host function with the handle -1 and harmless other arguments; its result.
struct minus_one_case {
    const char* function;
    int (*call)();
};

// Calls one wrapper method of a family on the object.
struct reach_case {
    const char* family;
    const char* wrapper_class;
    const char* function;
    const char* kind;
    const char* require;
    void (*call)(int handle);
};

extern const pair_case pairs[];
extern const std::size_t pairs_count;
extern const minus_one_case minus_one[];
extern const std::size_t minus_one_count;
extern const reach_case reach[];
extern const std::size_t reach_count;

}  // namespace table_cases
