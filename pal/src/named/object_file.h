// One process's hold on a named object's file in the object folder, and the opening and making
// of those files that the named events, mappings, mutexes and semaphores share (each kind is in
// a file of its own). Any thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "kernel/kernel_object.h"
#include "named/object_mark.h"
#include "pal/types.h"

namespace pal {

// Every named object is one file of the object folder: a FIFO for an event, a regular file for
// the others, and beside it its mark (object_mark.h), without which no file is taken for an
// object. Each process that holds an object keeps a shared flock on its file, so an exclusive
// flock that succeeds tells that nobody else holds it: the object is then made anew (zero-filled,
// not signalled, not owned) and, when its last holder closes it, removed. Opening and the last
// close run under an exclusive flock on the folder's ".guard" file, so they never interleave; the
// folder's account makes it, and another account's process, which makes nothing there, finds
// nothing of that account's while it is missing. Encoded names never start with ".", so ".guard"
// cannot be an object. Only this account and the
// accounts of the folder's group can reach the folder (use_object_folder), so no other account
// can hold the guard or an object's file; the files take the folder's group. Every file is
// reached relative to the folder's descriptor, never through a link.

// One process's hold on a named object's file (and, for a mutex, on its owner file), or the
// descriptor of an unnamed mapping (no name).
struct object_file {
    std::string folder;  // the folder's path, and which folder it was
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    gid_t group = 0;  // the folder's
    std::string name;
    std::string full_name;   // the encoded object name, which its mark holds (`name` may be its digest form)
    bool removable = false;  // the file is a marked object (or was made here) and may go with it
    ino_t mark_inode = 0;
    int descriptor = -1;
    int owner_descriptor = -1;

    object_file() = default;
    object_file(const object_file&) = delete;
    object_file& operator=(const object_file&) = delete;

    // The last holder removes the files: Windows deletes an object with its last handle.
    ~object_file();

private:
    void remove_if_last();
};

// Makes the object anew; false with errno set on failure.
using fresh_initialiser = std::function<bool(object_file&)>;

// Opens or creates the named object's file(s) and takes this process's hold on them. `existed`
// tells whether another holder had it; a fresh object gets the mode and `initialise`. A file that
// exists is opened for reading alone unless `writes`. Only a folder of this account's own gets new
// files: in another account's folder a missing object is ERROR_FILE_NOT_FOUND. In this account's
// own folder, another account's entry under the object's name, its companions' or the guard's, and
// an entry of this account's under the object's name that the mark beside it does not name, or
// under a companion's name that is no stale companion, is taken back (foreign_entry.h) before the
// object is made (set aside whole when it is the only name of a file); one that cannot be is
// refused with ERROR_ACCESS_DENIED, and so is another account's entry that is put back under the
// object's name or the guard's each of the few times it is taken back (none is used). A marked
// file of another account (other than the folder's), one that every account may write, or one
// whose mark names another object (moved under this name) is refused with ERROR_ACCESS_DENIED and
// a line on the error stream, and left as it is. Null with the last error set on failure.
std::unique_ptr<object_file> open_object(object_kind kind, const std::string& name, LPSECURITY_ATTRIBUTES attributes,
                                         const fresh_initialiser& initialise, bool& existed, bool writes = true);

// Takes a hold on the semaphore file that a live process holds, making nothing: no folder, no
// file, and a leftover that nobody holds reads as missing (the next creator replaces it). Null
// with the last error set otherwise.
std::unique_ptr<object_file> open_held_semaphore(const std::string& name);

// flock, tried again when a signal interrupts it.
void lock_file(int descriptor, int operation);

// Whether a name was given: a null or empty name makes an unnamed object.
bool has_object_name(LPCSTR name);

// The handle of a new or opened object; the last error tells whether the object existed.
HANDLE object_handle(std::shared_ptr<kernel_object> object, bool existed);

}  // namespace pal
