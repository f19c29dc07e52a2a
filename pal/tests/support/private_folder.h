// A new folder /tmp/<prefix>-XXXXXX for one test's files; it goes with everything in it when the
// fixture goes. Tests that use it run on one thread at a time.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <boost/test/unit_test.hpp>

class private_folder {
public:
    std::string root;  // the folder

    explicit private_folder(std::string const& prefix) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        BOOST_REQUIRE(::mkdtemp(&name[0]) != nullptr);
        root = name;
    }
    ~private_folder() {
        std::error_code ignored;
        // A test may have taken the rights away to provoke a failure.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    private_folder(private_folder const&) = delete;
    private_folder& operator=(private_folder const&) = delete;

    // The path of a file or folder in it.
    std::string path(std::string const& name) const { return root + "/" + name; }
};
