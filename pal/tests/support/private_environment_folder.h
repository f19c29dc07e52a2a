// A private folder for one test, named to the platform layer by an environment variable (the
// object folder, the registry folder) while the fixture lives; the previous value comes back and
// the folder goes with the fixture. Tests that use it run on one thread at a time.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <boost/test/unit_test.hpp>

class private_environment_folder {
public:
    std::string root;  // the temporary folder /tmp/<prefix>-XXXXXX, for the test's own files too

protected:
    // Points `variable` at <root>/<leaf>, which is not made until the layer needs it.
    private_environment_folder(const char* variable, std::string const& prefix, std::string const& leaf)
        : variable_(variable) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        BOOST_REQUIRE(::mkdtemp(&name[0]) != nullptr);
        root = name;
        if (const char* previous = std::getenv(variable_)) {
            had_previous_ = true;
            previous_ = previous;
        }
        ::setenv(variable_, (root + "/" + leaf).c_str(), 1);
    }
    ~private_environment_folder() {
        if (had_previous_)
            ::setenv(variable_, previous_.c_str(), 1);
        else
            ::unsetenv(variable_);
        std::error_code ignored;
        // A test may have taken the rights away to provoke a failure.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    private_environment_folder(private_environment_folder const&) = delete;
    private_environment_folder& operator=(private_environment_folder const&) = delete;

private:
    const char* variable_;
    std::string previous_;
    bool had_previous_ = false;
};
