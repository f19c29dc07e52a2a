// A private registry for one test: PAL_REGISTRY_DIR names a folder inside a new temporary
// folder while the fixture lives (the registry seeds it on first use), and both go with it.
// Tests that use it run on one thread at a time.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <boost/test/unit_test.hpp>

struct private_registry_folder {
    std::string root;      // the temporary folder, for the test's own files too
    std::string registry;  // the registry folder inside it
    std::string saved_registry;
    bool had_registry = false;

    explicit private_registry_folder(std::string const& prefix = "private-registry") {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        BOOST_REQUIRE(::mkdtemp(&name[0]) != nullptr);
        root = name;
        registry = root + "/registry";
        if (const char* previous = std::getenv("PAL_REGISTRY_DIR")) {
            had_registry = true;
            saved_registry = previous;
        }
        ::setenv("PAL_REGISTRY_DIR", registry.c_str(), 1);
    }
    ~private_registry_folder() {
        if (had_registry)
            ::setenv("PAL_REGISTRY_DIR", saved_registry.c_str(), 1);
        else
            ::unsetenv("PAL_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
};
