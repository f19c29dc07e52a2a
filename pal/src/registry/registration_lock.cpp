#include "pal/registration_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "pal/folders.h"
#include "pal/registry.h"

namespace pal {

namespace {

const char lock_file_name[] = "/.registration.lock";
// How long a waiting registration sleeps between two tries; a registration takes some
// milliseconds.
const std::chrono::milliseconds retry_pause(5);

}  // namespace

registration_lock::registration_lock(DWORD wait_ms) {
    const std::string folder = registry_folder();
    if (const int failure = create_folders(folder)) {
        error_ = win32_error_from_errno(failure);
        return;
    }
    const std::string path = folder + lock_file_name;
    // Owner-only, so no other account can open the file and hold its lock; never through a link.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor_ < 0) {
        error_ = errno == ELOOP ? static_cast<DWORD>(ERROR_INVALID_DATA) : win32_error_from_errno(errno);
        return;
    }
    struct stat status;
    if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
        error_ = ERROR_INVALID_DATA;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = win32_error_from_errno(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error_ = ERROR_TIMEOUT;
            return;
        }
        std::this_thread::sleep_for(retry_pause);
    }
}

registration_lock::~registration_lock() {
    // Closing the file lets the lock go.
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace pal
