// A private debugger output for one test: PAL_DEBUG_OUTPUT names the file debug.txt of a new
// temporary folder while the fixture lives; the previous value comes back and the folder goes with
// the fixture. Tests that use it run on one thread at a time.
#pragma once

#include "private_environment_folder.h"

struct private_debug_output : private_environment_folder {
    std::string file;  // where OutputDebugStringA writes, not made until something is written

    explicit private_debug_output(std::string const& prefix = "private-debug-output")
        : private_environment_folder("PAL_DEBUG_OUTPUT", prefix, "debug.txt"), file(root + "/debug.txt") {}
};
