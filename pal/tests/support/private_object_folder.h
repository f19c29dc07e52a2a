// A private object folder for one test: PAL_OBJECT_DIR names a new temporary folder while the
// fixture lives, and the folder goes with it. Tests that use it run on one thread at a time.
#pragma once

#include <sys/stat.h>

#include "private_environment_folder.h"

struct private_object_folder : private_environment_folder {
    std::string folder;  // the object folder inside root, not made until an object needs it

    // The temporary folder is /tmp/<prefix>-XXXXXX.
    explicit private_object_folder(std::string const& prefix = "private-objects")
        : private_environment_folder("PAL_OBJECT_DIR", prefix, "objects"), folder(root + "/objects") {}

    std::string object_file(std::string const& file_name) const { return folder + "/" + file_name; }

    // Whether the object folder holds a file of that name (object names of plain letters are
    // their own file names).
    bool holds(std::string const& file_name) const {
        struct stat status;
        return ::lstat(object_file(file_name).c_str(), &status) == 0;
    }
};
