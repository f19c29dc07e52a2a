// Makes the resident memory of the programs a test starts show what they still hold, for the time
// of a test. AddressSanitizer's allocator keeps freed memory aside to catch late uses, and keeps
// its free pages: under it, those programs run without that quarantine and give free pages back
// at every return of memory to the allocator. Programs built without it ignore the options. One
// thread.
#pragma once

#include <cstdlib>
#include <string>

#include "support/environment_value.h"

class freed_memory_returned {
public:
    freed_memory_returned() : options_("ASAN_OPTIONS", options().c_str()) {}
    freed_memory_returned(freed_memory_returned const&) = delete;
    freed_memory_returned& operator=(freed_memory_returned const&) = delete;

private:
    // The options given before, with these after them, which take precedence.
    static std::string options() {
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string before = given != nullptr && *given != '\0' ? std::string(given) + ":" : std::string();
        return before + "quarantine_size_mb=0:allocator_release_to_os_interval_ms=0";
    }

    environment_value options_;
};
