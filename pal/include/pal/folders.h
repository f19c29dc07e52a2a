// Folders made as a program of this host makes them: every missing folder of a path, each one
// private to its owner (0700) when it lies in the user's home folder, as the XDG base
// directory rules ask for a program's data, and elsewhere (the machine's registry and data)
// readable by every account and written by its owner alone (0755), whatever the umask.
// Stateless; any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace pal {

// The user's home folder: $HOME when it is set and not empty, else the account's entry, else
// "/".
std::string home_folder();

// Gives the folder the mode, set on the folder itself (never through a link) whatever the
// umask. 0, or the errno of the step that failed.
int set_folder_mode(std::string const& path, mode_t mode);

// Makes the folder and every missing one above it. 0 when it is a folder afterwards (also when
// another process made it meanwhile), else the errno of the step that failed: ENOTDIR when
// something other than a folder stands on the path.
int create_folders(std::string const& path);

}  // namespace pal
