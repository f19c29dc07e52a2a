// named_mapping: one page-file-backed named file mapping, created or opened with everyone
// access, and a read-write view of it. Both processes of a channel hold one; the object lives
// while any process holds it. Used by one thread at a time.
#pragma once

#include <string>

#include "pal/windows.h"

class named_mapping {
public:
    // Creates the mapping of `size` zero bytes, or opens the one another process made, and maps
    // `size` bytes of it for reading and writing. Throws the Windows error "Couldn't create
    // mapping named " + name (123 for a name holding a NUL byte), or "Couldn't map view" (the
    // mapping is closed first).
    named_mapping(std::string name, unsigned size);
    // close().
    ~named_mapping();
    named_mapping(named_mapping const&) = delete;
    named_mapping& operator=(named_mapping const&) = delete;

    // Unmaps the view and closes the mapping; the handle becomes INVALID_HANDLE_VALUE and the
    // view null. A second call does nothing.
    void close();

    HANDLE mapping;
    char* view;
    unsigned size;  // bytes of the view
};
