// Test helper: the path of the running test program, as the system names it in
// /proc/self/exe. Any thread.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <string>

#include <boost/test/unit_test.hpp>

inline std::string executable_path() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    BOOST_REQUIRE_GT(length, 0);
    return std::string(buffer, static_cast<std::size_t>(length));
}
