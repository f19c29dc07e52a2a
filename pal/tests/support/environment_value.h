// Sets (or, for a null value, clears) an environment variable while the object lives; the
// earlier state comes back with it. One test thread only.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

struct environment_value {
    environment_value(const char* variable, const char* value) : name_(variable) {
        if (const char* old = std::getenv(variable)) {
            had_previous_ = true;
            previous_ = old;
        }
        if (value != nullptr)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
    }
    ~environment_value() {
        if (had_previous_)
            ::setenv(name_.c_str(), previous_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    environment_value(const environment_value&) = delete;
    environment_value& operator=(const environment_value&) = delete;

private:
    std::string name_;
    std::string previous_;
    bool had_previous_ = false;
};
