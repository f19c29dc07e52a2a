// A private object folder for one test: PAL_OBJECT_DIR names a new temporary folder while the
// fixture lives, and the folder goes with it. Tests that use it run on one thread at a time.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <boost/test/unit_test.hpp>

struct private_object_folder {
    std::string root;    // the temporary folder, for the test's own files too
    std::string folder;  // the object folder inside it, not made until an object needs it
    std::string saved_folder;
    bool had_folder = false;

    // The temporary folder is /tmp/<prefix>-XXXXXX.
    explicit private_object_folder(std::string const& prefix = "private-objects") {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        BOOST_REQUIRE(::mkdtemp(&name[0]) != nullptr);
        root = name;
        folder = root + "/objects";
        if (const char* previous = std::getenv("PAL_OBJECT_DIR")) {
            had_folder = true;
            saved_folder = previous;
        }
        ::setenv("PAL_OBJECT_DIR", folder.c_str(), 1);
    }
    ~private_object_folder() {
        if (had_folder)
            ::setenv("PAL_OBJECT_DIR", saved_folder.c_str(), 1);
        else
            ::unsetenv("PAL_OBJECT_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string object_file(std::string const& file_name) const { return folder + "/" + file_name; }

    // Whether the object folder holds a file of that name (object names of plain letters are
    // their own file names).
    bool holds(std::string const& file_name) const {
        struct stat status;
        return ::lstat(object_file(file_name).c_str(), &status) == 0;
    }
};
