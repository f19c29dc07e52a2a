// Test helper: how many descriptors a process has open, as /proc lists them, so that a test sees
// what a process holds from outside it. Any thread.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The descriptors the process has open; -1 once they cannot be listed (the process has ended).
// For this process, the listing's own descriptor is not counted.
inline int descriptors_of(pid_t process) {
    DIR* listing = ::opendir(("/proc/" + std::to_string(process) + "/fd").c_str());
    if (listing == nullptr) return -1;
    const int own = process == ::getpid() ? ::dirfd(listing) : -1;
    int count = 0;
    while (dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) ++count;
    ::closedir(listing);
    return count;
}
