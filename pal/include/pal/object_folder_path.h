// Where the named objects of this process live, so that a program can say which folder it looked
// in. Stateless; any thread.
#pragma once

#include <string>

namespace pal {

// The object folder: $PAL_OBJECT_DIR; else "pal-objects" in $XDG_RUNTIME_DIR; else
// /dev/shm/pal-objects-<uid>, so that no other account can make the folder an account uses by
// default. The folder may not exist yet: the first named object makes it.
std::string object_folder();

}  // namespace pal
