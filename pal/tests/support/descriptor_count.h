// Test helper: how many descriptors a process has open, as /proc lists them, so that a test sees
// what a process holds from outside it. Any thread.
#pragma once

#include <dirent.h>
#include <limits.h>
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

// Of those, the ones open on the file at `target`, as their links in /proc name it.
inline int descriptors_on(pid_t process, std::string const& target) {
    const std::string folder = "/proc/" + std::to_string(process) + "/fd";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return -1;
    int count = 0;
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        char link[PATH_MAX];
        const ssize_t length = ::readlink((folder + "/" + entry->d_name).c_str(), link, sizeof link);
        if (length > 0 && std::string(link, static_cast<std::size_t>(length)) == target) ++count;
    }
    ::closedir(listing);
    return count;
}
