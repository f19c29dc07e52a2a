// The object folder that holds the named objects shared between processes, the encoding of
// object names into its file names, and named events (the other named objects are in named.h).
// Any thread.
#pragma once

#include <string>

#include "pal/types.h"

namespace pal {

// The object folder: $PAL_OBJECT_DIR, or /dev/shm/pal-objects. It is created (mode 1777) when
// a named object is made and it does not exist yet.
std::string object_folder();

// The file name of an object name within the object folder: every byte outside
// [A-Za-z0-9._-], and a leading ".", as "%" and two upper-case hexadecimal digits, so that
// no name reaches outside the folder. Returns 0, or 123 for a name holding a backslash (the
// local namespace has no folders) and 206 when the file name would exceed 249 bytes.
DWORD object_file_name(const std::string& name, std::string& file_name);

// CreateEventA and CreateEventW with a name: a manual-reset event shared by every process
// that opens the name (an auto-reset one gives 50). It is a FIFO of the object folder: set
// writes a byte, reset drains it, signalled means readable, so it is waited on like any event.
// An existing event keeps its state and the last error is ERROR_ALREADY_EXISTS (0 otherwise);
// the state is lost when the last process closes it. Failures as for CreateFileMappingA, 6
// when the name belongs to another kind of object.
HANDLE create_named_event(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                          const std::string& name);

}  // namespace pal
