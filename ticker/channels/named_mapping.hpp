// named_mapping: one page-file-backed named file mapping, created or opened with everyone
// access, and a read-write view of it. Both processes of a channel hold one; the object lives
// while any process holds it. Used by one thread at a time.
#pragma once

#include <string>

#include "pal/windows.h"

// How a process uses a mapping: the service writes the channels, the renderer only reads them
// (the accounts of the object folder's group may not write a mapping's file).
enum class mapping_access { read_write, read_only };

class named_mapping {
public:
    // Creates the mapping of `size` zero bytes, or opens the one another process made, and maps
    // `size` bytes of it for reading and writing, or for reading alone. Throws the object_error
    // "Couldn't create mapping named " + name (123 for a name holding a NUL byte; where the
    // object folder may be the reason, the folder and the remedy follow the system's text), or
    // "Couldn't map view" (the mapping is closed first; for a file cut short, the object and the
    // cut follow the system's text).
    named_mapping(std::string name, unsigned size, mapping_access access = mapping_access::read_write);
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
    // Whether another process shrank the mapping's file under the view: the view then holds zero
    // bytes of this process's own, which no other process sees.
    bool lost() const { return view_ != nullptr && pal::view_lost(view_); }
    // Whether the mapping's file was cut short under the view, wherever the cut: a reader's check,
    // since it reads the view's last byte, which loses the view (as lost() tells) when the file
    // ends before that byte's page. The writer keeps using a view whose pages it reaches.
    bool file_cut() const;
    // The mapping's name when file_cut(); empty otherwise.
    std::string lost_object() const { return file_cut() ? name_ : std::string(); }

private:
    std::string name_;
    // Open with its view mapped, or closed with the view null: close() changes both at once.
    HANDLE mapping_;
    char* view_;
    unsigned size_;
    bool existed_;
};
