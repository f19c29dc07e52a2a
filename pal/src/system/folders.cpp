/*
 * Creates a folder path one component at a time and decides each new folder's permissions by
 * whether it lies under the user's home folder. create_folders walks the path from its root,
 * skipping folders that already exist and making the missing ones. home_folder supplies the home
 * location, and absolute_normal and lies_in compare paths in a single absolute, slash-trimmed
 * form. set_folder_mode applies the final mode after each mkdir. Every function reports failure as
 * an errno value, with 0 meaning success.
 */
#include "pal/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "errors/path_errors.h"

namespace pal {

namespace {

// Whether the absolute, lexically normal path is the folder or lies below it.
bool lies_in(std::string const& path, std::string const& folder) {
    // An empty or root folder contains nothing, so an unknown home or a home of "/" gives 0755
    // everywhere.
    if (folder.empty() || folder == "/") return false;
    // The boundary check stops "/home/u" from matching "/home/user": the character after the
    // prefix must be '/' or the end.
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string absolute_normal(std::string const& path) {
    std::error_code ignored;
    // On error std::filesystem::absolute yields an empty path, so the result is empty and lies_in
    // treats it as being in no folder.
    std::string normal = std::filesystem::absolute(path, ignored).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

}  // namespace

int set_folder_mode(std::string const& path, mode_t mode) {
    // O_DIRECTORY makes the call fail on a non-folder, and O_NOFOLLOW makes it fail on a symbolic
    // link, so the mode lands only on a real folder.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return errno;
    // fchmod works on the opened descriptor, so it changes the folder that passed the checks
    // above.
    const int failure = ::fchmod(descriptor, mode) == 0 ? 0 : errno;
    ::close(descriptor);
    return failure;
}

std::string home_folder() {
    if (const char* home = std::getenv("HOME"))
        if (*home != '\0') return home;
    // If the entry does not fit in this buffer, getpwuid_r fails and the function falls back to
    // "/".
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_dir;
    return "/";
}

int create_folders(std::string const& path) {
    if (path.empty()) return ENOENT;
    if (is_folder(path)) return 0;
    // The home path is normalised once, so each prefix is compared against the same form.
    const std::string home = absolute_normal(home_folder());
    // Each folder of the path from the top: the ones there are passed, the missing ones made.
    std::string prefix = path[0] == '/' ? "/" : "";
    // Runs of slashes are skipped. For "a//b/" the prefixes are "a" and then "a/b", and the loop
    // stops at the trailing slash.
    std::size_t start = path.find_first_not_of('/');
    while (start != std::string::npos) {
        const std::size_t end = path.find('/', start);
        prefix += path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!is_folder(prefix)) {
            const mode_t mode = lies_in(absolute_normal(prefix), home) ? 0700 : 0755;
            // The folder is created 0700 and only then given its mode, because mkdir's mode is
            // reduced by the umask and fchmod's is not. The folder is never more open than 0700
            // before set_folder_mode runs.
            if (::mkdir(prefix.c_str(), 0700) == 0) {
                if (const int failure = set_folder_mode(prefix, mode)) return failure;
            } else {
                const int failure = errno;
                // Another process may have made it meanwhile; a file in its place is no folder.
                if (failure != EEXIST) return failure;
                if (!is_folder(prefix)) return ENOTDIR;
            }
        }
        prefix += '/';
        start = end == std::string::npos ? end : path.find_first_not_of('/', end);
    }
    return 0;
}

}  // namespace pal
