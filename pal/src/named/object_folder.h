// The object folder that holds the named objects shared between processes, the check that only
// this account (and the accounts of the folder's group) can change what is in it, the encoding
// of object names into its file names, and named events (the other named objects are in
// named.h). Any thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "pal/types.h"

namespace pal {

// The object folder: $PAL_OBJECT_DIR; for root /run/pal-objects; else "pal-objects" in
// $XDG_RUNTIME_DIR; else ~/.local/share/pal/objects. Each default lies where no other account
// can make a file or folder first.
std::string object_folder();

// The object folder, checked for use and opened without following a link (an O_PATH
// descriptor, which the object calls make their files relative to). `make_missing` makes a
// missing folder (mode 1770 whatever the umask: this account and its group, each account's files
// its own to rename and remove; the default in the home folder 0700, with the folders above it).
// A folder its group may write without the sticky bit is used, with one line on the standard
// error stream that says so. Refused with ERROR_ACCESS_DENIED, and one
// line on the standard error stream per folder and reason: a folder that every account may
// write to (even with the sticky bit: another account could make and lock the objects' files
// first); a folder of another account that is not root, unless PAL_OBJECT_DIR names it and this
// process belongs to its group (the service's folder as a renderer's account reaches it); a folder
// below one that this account may not search.
// ERROR_PATH_NOT_FOUND for a missing folder that is not made, a path that is not a folder, and a
// link (also to a folder: whoever made the link could turn it elsewhere); the errno's error when
// the folder cannot be made or read.
class checked_object_folder {
public:
    checked_object_folder() = default;
    ~checked_object_folder();
    checked_object_folder(const checked_object_folder&) = delete;
    checked_object_folder& operator=(const checked_object_folder&) = delete;

    std::string path;
    gid_t group = 0;      // objects made in the folder are given its group, which shares them
    uid_t owner = 0;      // the account whose objects the accounts of the group may open
    int descriptor = -1;  // the folder itself, held while this lives
    dev_t device = 0;     // which folder it is, to tell it from one made in its place later
    ino_t inode = 0;
};
DWORD use_object_folder(bool make_missing, checked_object_folder& folder);

// Opens the folder that `use_object_folder` checked before, again by its path and without
// following a link; false when it is gone or another folder stands in its place.
bool reopen_object_folder(const std::string& path, dev_t device, ino_t inode, int& descriptor);

// Writes one line on the standard error stream about a file or folder that named objects
// refuse, once per path and reason, so a program that keeps trying says it once.
void report_object_refusal(const std::string& what, const std::string& reason, const char* remedy);

// The file name of an object name within the object folder: every byte outside
// [A-Za-z0-9._-], and a leading ".", as "%" and two upper-case hexadecimal digits, so that
// no name reaches outside the folder. An encoded name longer than longest_object_file_name
// gives its first 184 bytes (whole "%XX" triples), "#" and the name's digest (name_digest.h):
// "#" stands in no encoded name, so no other name has that file name. The encoded name itself
// goes into `full_name` for the object's mark, which names the object whatever its file is
// called (two names of one digest, a file moved under another object's name). Returns 0, or 123
// for an empty name or one holding a backslash (the local namespace has no folders) and 206 for
// a name longer than longest_object_name.
DWORD object_file_name(const std::string& name, std::string& file_name, std::string* full_name = nullptr);
// Whether the byte may stand in an encoded object name: a byte that stands as itself, or the "%"
// of an escape.
bool is_encoded_name_byte(unsigned char byte);

// CreateEventA and CreateEventW with a name: a manual-reset event shared by every process
// that opens the name (an auto-reset one gives 50). It is a FIFO of the object folder: set
// writes a byte, reset drains it, signalled means readable, so it is waited on like any event.
// An existing event keeps its state and the last error is ERROR_ALREADY_EXISTS (0 otherwise);
// the state is lost when the last process closes it. Failures as for CreateFileMappingA, 6
// when the name belongs to another kind of object.
HANDLE create_named_event(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                          const std::string& name);

}  // namespace pal
