// A private folder for one test, named to the platform layer by an environment variable (the
// object folder, the registry folder) while the fixture lives; the previous value comes back and
// the folder goes with the fixture. Tests that use it run on one thread at a time.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "private_folder.h"

class private_environment_folder : public private_folder {
protected:
    // Points `variable` at <root>/<leaf>, which is not made until the layer needs it; the
    // temporary folder root is /tmp/<prefix>-XXXXXX, for the test's own files too.
    private_environment_folder(const char* variable, std::string const& prefix, std::string const& leaf)
        : private_folder(prefix), variable_(variable) {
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
    }

private:
    const char* variable_;
    std::string previous_;
    bool had_previous_ = false;
};
