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

    // Unmaps the view and closes the mapping; the view becomes null. A second call does nothing.
    void close();

    // True from construction until close().
    bool is_open() const { return mapping_ != INVALID_HANDLE_VALUE; }
    // Whether another holder had made the mapping when this one opened it.
    bool existed() const { return existed_; }
    // The view's first byte, shared with every other process that maps the name; null once closed.
    char* view() const { return view_; }
    // Bytes of the view.
    unsigned size() const { return size_; }

private:
    // Open with its view mapped, or closed with the view null: close() changes both at once.
    HANDLE mapping_;
    char* view_;
    unsigned size_;
    bool existed_;
};
