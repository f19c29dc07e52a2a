// The mark that tells a named object's file from any other file of its name in the object
// folder: a companion file "<object's file>#mark", written by the process that makes the object
// and by its account, naming the object's kind, the object's name and the very file it belongs
// to. A file without such a mark is never reset, resized, written or removed: it may be anything
// that happened to stand there; nor is a marked file of another object's name (moved there).
// Any thread; the object folder's guard is held around every call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace pal {

enum class object_kind { event, mapping, mutex, semaphore };

// What a mark says: the object's kind and which files are the object's.
struct object_mark {
    object_kind kind = object_kind::event;
    dev_t device = 0;
    ino_t inode = 0;
    ino_t owner_inode = 0;  // a mutex's owner file; 0 for the other kinds
    std::string name;       // the encoded object name; empty in a mark of an older build, which named
                            // only the objects of digest file names
};

// "#" is always encoded in object file names, so neither companion is any object's file.
const char mark_suffix[] = "#mark";
const char owner_suffix[] = "#owner";

// Makes a companion file of an object just made (its mark, or a mutex's owner file of one byte),
// open for reading and writing; a stale one of this account's (a holder that died while
// removing an object) is replaced, but only when it looks like what it stands for (its size,
// and for a mark the mark's own first words). -1 with errno set on failure: EACCES when another
// file holds the name.
int make_companion(int folder, const std::string& name, mode_t mode, bool mark);

// Whether the companion file of that name is a stale one of this account's, which make_companion
// replaces: of one name, and looking like what it stands for.
bool stale_companion(int folder, const std::string& name, bool mark);

// Writes the mark of the object's file just made; the mark's descriptor comes from
// make_companion. False with errno set.
bool write_object_mark(int mark, const object_mark& what);

// The mark of the file whose status is given (taken from the file's own descriptor): true when
// "<file name>#mark" is a plain file of the file's owner, linked once, that names this file.
// The caller compares the mark's object name with the one it asked for.
// A file linked more than once is no object's: a link could have brought in someone's data.
bool read_object_mark(int folder, const std::string& file_name, const struct stat& status, object_mark& mark,
                      struct stat& mark_status);

}  // namespace pal
