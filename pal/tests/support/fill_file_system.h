// Fills a file system for tests of what a full disk does: writes a new file until no room is
// left. Any thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Writes the file (which must not exist) until its file system has no room left; false when it
// fails otherwise.
inline bool fill_file_system(std::string const& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    static const char zeros[65536] = {};
    for (;;) {
        if (::write(descriptor, zeros, sizeof zeros) > 0) continue;
        const bool full = errno == ENOSPC;
        ::close(descriptor);
        return full;
    }
}
