// The Windows error for a path that could not be opened because something on it is missing:
// 3 (ERROR_PATH_NOT_FOUND) when a folder on the way is missing, 2 when only the last name is.
// Any thread.
#pragma once

#include <sys/stat.h>

#include <string>

#include "pal/errors.h"

namespace pal {

inline bool is_folder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// For a call that failed with ENOENT on `path` (relative to the working folder).
inline DWORD missing_path_error(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return is_folder(folder) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace pal
