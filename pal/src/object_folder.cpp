#include "object_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "annotated_mutex.h"
#include "errno_mapping.h"

namespace {

const mode_t folder_mode = 0770;

const char* named_folder() {
    const char* folder = std::getenv("PAL_OBJECT_DIR");
    return folder != nullptr && folder[0] != '\0' ? folder : nullptr;
}

bool is_member_of(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

// One line on the standard error stream per folder and reason, so a program that keeps trying
// says it once.
void report_refusal(const std::string& folder, const std::string& reason, const char* remedy) {
    // Never destroyed: a thread may refuse a folder while the process ends.
    static pal::mutex* lock = new pal::mutex;
    static std::set<std::string>* reported = new std::set<std::string>;
    {
        pal::lock_guard guard(*lock);
        if (!reported->insert(folder + '\n' + reason).second) return;
    }
    const std::string line = "Named objects refused: the object folder " + folder + " " + reason + "; " + remedy + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Why the folder may not hold this account's objects and what to do; no reason when it may.
struct refusal {
    std::string reason;
    const char* remedy = "";
    DWORD error = ERROR_SUCCESS;
};

refusal check(const struct stat& status, bool named) {
    char text[96];
    if (!S_ISDIR(status.st_mode)) return {"is not a folder", "name a folder in PAL_OBJECT_DIR", ERROR_PATH_NOT_FOUND};
    if (status.st_mode & S_IWOTH) {
        std::snprintf(text, sizeof text, "may be written by every account (mode %04o)",
                      static_cast<unsigned>(status.st_mode & 07777));
        return {text, "take the other accounts' write access away, or name another folder in PAL_OBJECT_DIR",
                ERROR_ACCESS_DENIED};
    }
    const bool own = status.st_uid == ::geteuid() || status.st_uid == 0;
    // The service's folder, as the accounts of its group reach it.
    const bool shared_with_us = named && (status.st_mode & S_IRWXG) == S_IRWXG && is_member_of(status.st_gid);
    if (!own && !shared_with_us) {
        std::snprintf(text, sizeof text, "belongs to another account (uid %u)", static_cast<unsigned>(status.st_uid));
        return {text, "remove it, or name a folder of this account's own in PAL_OBJECT_DIR", ERROR_ACCESS_DENIED};
    }
    return {};
}

// Makes the folder for this account and its group; false with errno set, EEXIST when it exists.
bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool done = ::fchmod(descriptor, folder_mode) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return done;
}

}  // namespace

namespace pal {

std::string object_folder() {
    if (const char* named = named_folder()) return named;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/pal-objects";
    return "/dev/shm/pal-objects-" + std::to_string(::geteuid());
}

DWORD use_object_folder(bool make_missing, checked_object_folder& folder) {
    const bool named = named_folder() != nullptr;
    folder.path = object_folder();
    if (make_missing && !make_folder(folder.path) && errno != EEXIST) return win32_error_from_errno(errno);
    struct stat status;
    // A default folder that is a link could be turned elsewhere by whoever made the link.
    if ((named ? ::stat(folder.path.c_str(), &status) : ::lstat(folder.path.c_str(), &status)) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32_error_from_errno(errno);
    const refusal refused = check(status, named);
    if (refused.error == ERROR_SUCCESS) {
        folder.group = status.st_gid;
        return ERROR_SUCCESS;
    }
    report_refusal(folder.path, refused.reason, refused.remedy);
    return refused.error;
}

}  // namespace pal
