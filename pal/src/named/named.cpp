#include "pal/named.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "sync/event_object.h"
#include "named/object_folder.h"
#include "named/object_mark.h"
#include "pal/sync.h"

// Every named object is one file of the object folder: a FIFO for an event, a regular file for
// the others, and beside it its mark (object_mark.h), without which no file is taken for an
// object. Each process that holds an object keeps a shared flock on its file, so an exclusive
// flock that succeeds tells that nobody else holds it: the object is then made anew (zero-filled,
// not signalled, not owned) and, when its last holder closes it, removed. Opening and the last
// close run under an exclusive flock on the folder's ".guard" file, so they never interleave.
// Encoded names never start with ".", so ".guard" cannot be an object. Only this account and the
// accounts of the folder's group can reach the folder (use_object_folder), so no other account
// can hold the guard or an object's file; the files take the folder's group. Every file is
// reached relative to the folder's descriptor, never through a link.

namespace {

using pal::object_kind;

const std::uint64_t view_alignment = 65536;

bool is_plain_name_byte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

// Whether the byte at `index` of an object name stands as itself in its file name.
bool stands_as_itself(unsigned char byte, std::size_t index) {
    return is_plain_name_byte(byte) && !(index == 0 && byte == '.');
}

// True when the attributes carry a descriptor with a present null DACL.
bool grants_everyone(LPSECURITY_ATTRIBUTES attributes) {
    if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return false;
    const auto* descriptor = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
    return descriptor->Revision == SECURITY_DESCRIPTOR_REVISION && (descriptor->Control & SE_DACL_PRESENT) &&
           descriptor->Dacl == nullptr;
}

// "Every account" is, on Linux, the accounts that share the folder's group.
mode_t object_mode(LPSECURITY_ATTRIBUTES attributes) {
    return grants_everyone(attributes) ? 0660 : 0600;
}

// A file this process made gets the folder's group, so the accounts of that group (a renderer's
// account in the service's group) can open it; a group this account is not in stays as it was.
void give_folder_group(int descriptor, gid_t group) {
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && status.st_gid != group && ::fchown(descriptor, -1, group) != 0) {
        // Then only this account reaches the file.
    }
}

void lock_file(int descriptor, int operation) {
    while (::flock(descriptor, operation) != 0 && errno == EINTR) {}
}

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The folder's guard, held exclusively for the life of the object.
class folder_guard {
public:
    folder_guard(int folder, gid_t group) {
        const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        descriptor_ = ::openat(folder, ".guard", flags | O_CREAT | O_EXCL, 0660);
        if (descriptor_ >= 0) {
            give_folder_group(descriptor_, group);
            ::fchmod(descriptor_, 0660);
        } else if (errno == EEXIST) {
            descriptor_ = ::openat(folder, ".guard", flags);
        }
        struct stat status;
        if (descriptor_ >= 0 && (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(descriptor_);
            descriptor_ = -1;
            errno = EACCES;
        }
        if (descriptor_ < 0) {
            pal::set_last_error_from_errno(errno);
            return;
        }
        lock_file(descriptor_, LOCK_EX);
    }
    ~folder_guard() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    folder_guard(const folder_guard&) = delete;
    folder_guard& operator=(const folder_guard&) = delete;

    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// Removes an object's files from the folder: the file when it is still the one given, and its
// companions when they are still the ones the object had. The folder's guard is held.
void remove_object_files(int folder, const std::string& name, const struct stat& file, ino_t owner, ino_t mark) {
    struct stat named;
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, file)) return;
    ::unlinkat(folder, name.c_str(), 0);
    const struct {
        const char* suffix;
        ino_t inode;
    } companions[] = {{pal::owner_suffix, owner}, {pal::mark_suffix, mark}};
    for (const auto& companion : companions) {
        const std::string companion_name = name + companion.suffix;
        if (companion.inode != 0 && ::fstatat(folder, companion_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == file.st_dev && named.st_ino == companion.inode)
            ::unlinkat(folder, companion_name.c_str(), 0);
    }
}

// One process's hold on a named object's file (and, for a mutex, on its owner file), or the
// descriptor of an unnamed mapping (no name).
struct object_file {
    std::string folder;  // the folder's path, and which folder it was
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    gid_t group = 0;  // the folder's
    std::string name;
    bool removable = false;  // the file is a marked object (or was made here) and may go with it
    ino_t mark_inode = 0;
    int descriptor = -1;
    int owner_descriptor = -1;

    object_file() = default;
    object_file(const object_file&) = delete;
    object_file& operator=(const object_file&) = delete;

    // The last holder removes the files: Windows deletes an object with its last handle.
    ~object_file() {
        if (removable && descriptor >= 0) remove_if_last();
        if (owner_descriptor >= 0) ::close(owner_descriptor);
        if (descriptor >= 0) ::close(descriptor);
    }

private:
    void remove_if_last() {
        // The folder is found again by its path: one that took its place since is left alone.
        int folder_descriptor = -1;
        if (!pal::reopen_object_folder(folder, folder_device, folder_inode, folder_descriptor)) return;
        {
            folder_guard guard(folder_descriptor, group);
            struct stat own, owner;
            if (guard.held() && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &own) == 0) {
                const ino_t owner_inode =
                    owner_descriptor >= 0 && ::fstat(owner_descriptor, &owner) == 0 ? owner.st_ino : 0;
                remove_object_files(folder_descriptor, name, own, owner_inode, mark_inode);
            }
        }
        ::close(folder_descriptor);
    }
};

// Makes the object anew; false with errno set on failure.
using fresh_initialiser = std::function<bool(object_file&)>;

// Opens a regular file of the folder, creating it with the mode when missing; -1 with errno on
// failure.
int open_regular(int folder, const std::string& name, mode_t mode, bool& created) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int descriptor = ::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, mode);
    created = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST) descriptor = ::openat(folder, name.c_str(), flags);
    return descriptor;
}

// Refuses a file that holds an object's name but is no object, and leaves it as it is.
void refuse_foreign(const pal::checked_object_folder& folder, const std::string& name) {
    pal::report_object_refusal("the file " + name + " in the object folder " + folder.path,
                               "was not made as a named object", "remove it, or name another folder in PAL_OBJECT_DIR");
    SetLastError(ERROR_ACCESS_DENIED);
}

// Makes a companion of an object just created here; -1 with errno set, and a file of its name
// that is not a stale companion (EACCES) is named on the error stream.
int make_companion_of(int folder, const object_file& file, const char* suffix, mode_t mode, bool mark) {
    const std::string name = file.name + suffix;
    const int descriptor = pal::make_companion(folder, name, mode, mark);
    if (descriptor < 0 && errno == EACCES)
        pal::report_object_refusal("the file " + name + " in the object folder " + file.folder,
                                   "was not made by named objects",
                                   "remove it, or name another folder in PAL_OBJECT_DIR");
    return descriptor;
}

// Makes the files of an object just created here: a mutex's owner file, and the mark. False with
// errno set.
bool make_companions(int folder, object_kind kind, mode_t mode, object_file& file) {
    struct stat status;
    if (::fstat(file.descriptor, &status) != 0) return false;
    pal::object_mark mark;
    mark.kind = kind;
    mark.device = status.st_dev;
    mark.inode = status.st_ino;
    if (kind == object_kind::mutex) {
        file.owner_descriptor = make_companion_of(folder, file, pal::owner_suffix, mode, false);
        if (file.owner_descriptor < 0) return false;
        give_folder_group(file.owner_descriptor, file.group);
        ::fchmod(file.owner_descriptor, mode);
        struct stat owner;
        if (::fstat(file.owner_descriptor, &owner) != 0) return false;
        mark.owner_inode = owner.st_ino;
    }
    // The group reads the mark to know the object; only its maker may change it.
    const mode_t mark_mode = mode & 0640;
    const int written = make_companion_of(folder, file, pal::mark_suffix, mark_mode, true);
    if (written < 0) return false;
    struct stat mark_status;
    bool done = ::fstat(written, &mark_status) == 0;
    if (done) file.mark_inode = mark_status.st_ino;
    give_folder_group(written, file.group);
    ::fchmod(written, mark_mode);
    done = done && pal::write_object_mark(written, mark);
    const int error = errno;
    ::close(written);
    errno = error;
    return done;
}

// Opens the owner file of a marked mutex: it must be the one its mark names.
bool open_owner_file(int folder, const object_file& file, const struct stat& status, const pal::object_mark& mark,
                     int& descriptor) {
    const std::string name = file.name + pal::owner_suffix;
    descriptor = ::openat(folder, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat owner;
    if (descriptor >= 0 && ::fstat(descriptor, &owner) == 0 && S_ISREG(owner.st_mode) && owner.st_nlink == 1 &&
        owner.st_uid == status.st_uid && owner.st_dev == status.st_dev && owner.st_ino == mark.owner_inode)
        return true;
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    return false;
}

// The file of a named object, not opened yet: its name, and its folder (made when missing and
// `make_folder`), checked and opened in `folder`. Null with the last error set when the name or
// the folder is refused.
std::unique_ptr<object_file> object_file_of(const std::string& name, bool make_folder,
                                            pal::checked_object_folder& folder) {
    std::string file_name;
    if (DWORD error = pal::object_file_name(name, file_name)) {
        SetLastError(error);
        return nullptr;
    }
    if (DWORD error = pal::use_object_folder(make_folder, folder)) {
        SetLastError(error);
        return nullptr;
    }
    auto file = std::make_unique<object_file>();
    file->folder = folder.path;
    file->folder_device = folder.device;
    file->folder_inode = folder.inode;
    file->group = folder.group;
    file->name = file_name;
    return file;
}

// Opens or creates the named object's file(s) and takes this process's hold on them. `existed`
// tells whether another holder had it; a fresh object gets the mode and `initialise`. Null with
// the last error set on failure.
std::unique_ptr<object_file> open_object(object_kind kind, const std::string& name, LPSECURITY_ATTRIBUTES attributes,
                                         const fresh_initialiser& initialise, bool& existed) {
    pal::checked_object_folder folder;
    std::unique_ptr<object_file> file = object_file_of(name, true, folder);
    if (!file) return nullptr;
    const std::string& file_name = file->name;
    const int at = folder.descriptor;
    const mode_t mode = object_mode(attributes);

    // Destroyed before `file`, whose removal takes the guard anew.
    folder_guard guard(at, file->group);
    if (!guard.held()) return nullptr;

    bool fresh = false;
    for (int attempt = 0;; ++attempt) {
        bool created = false;
        if (kind == object_kind::event) {
            if (::mkfifoat(at, file_name.c_str(), mode) == 0)
                created = true;
            else if (errno != EEXIST) {
                pal::set_last_error_from_errno(errno);
                return nullptr;
            }
            file->descriptor = ::openat(at, file_name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        } else {
            file->descriptor = open_regular(at, file_name, mode, created);
        }
        if (file->descriptor < 0) {
            // A link, a folder or a socket of that name is no object.
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                refuse_foreign(folder, file_name);
            else
                pal::set_last_error_from_errno(errno);
            return nullptr;
        }
        struct stat status;
        if (::fstat(file->descriptor, &status) != 0) {
            pal::set_last_error_from_errno(errno);
            return nullptr;
        }
        fresh = ::flock(file->descriptor, LOCK_EX | LOCK_NB) == 0;
        if (created) {
            // Made here: what fails from now on takes the new files away again.
            file->removable = true;
            give_folder_group(file->descriptor, file->group);
            // The umask must not narrow an everyone-access object.
            ::fchmod(file->descriptor, mode);
            if (!make_companions(at, kind, mode, *file)) {
                pal::set_last_error_from_errno(errno);
                return nullptr;
            }
            break;
        }
        pal::object_mark mark;
        struct stat mark_status;
        if (!pal::read_object_mark(at, file_name, status, mark, mark_status) ||
            !(mark.kind == object_kind::event ? S_ISFIFO(status.st_mode) : S_ISREG(status.st_mode))) {
            refuse_foreign(folder, file_name);
            return nullptr;
        }
        int owner = -1;
        const bool owner_fits = mark.kind != object_kind::mutex || open_owner_file(at, *file, status, mark, owner);
        if (!owner_fits) {
            refuse_foreign(folder, file_name);
            return nullptr;
        }
        if (mark.kind == kind) {
            file->removable = true;
            file->mark_inode = mark_status.st_ino;
            file->owner_descriptor = owner;
            // Another account's leftover file keeps its mode.
            if (fresh && status.st_uid == ::geteuid()) {
                ::fchmod(file->descriptor, mode);
                if (owner >= 0) ::fchmod(owner, mode);
            }
            break;
        }
        // Objects share one namespace: a name that another kind of object holds is refused. One
        // that nobody holds is a leftover of a process that died, and is replaced.
        if (owner >= 0) ::close(owner);
        if (fresh && attempt == 0) {
            remove_object_files(at, file_name, status, mark.owner_inode, mark_status.st_ino);
            ::close(file->descriptor);
            file->descriptor = -1;
            continue;
        }
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }

    if (fresh) {
        if (initialise && !initialise(*file)) {
            pal::set_last_error_from_errno(errno);
            return nullptr;
        }
    }
    lock_file(file->descriptor, LOCK_SH);
    existed = !fresh;
    return file;
}

// Takes a hold on the semaphore file that a live process holds, making nothing: no folder, no
// file, and a leftover that nobody holds reads as missing (the next creator replaces it). Null
// with the last error set otherwise.
std::unique_ptr<object_file> open_held_semaphore(const std::string& name) {
    pal::checked_object_folder folder;
    std::unique_ptr<object_file> file = object_file_of(name, false, folder);
    if (!file) {
        if (GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const int at = folder.descriptor;

    // Holders open and give up their files under the guard, so what is held now stays held.
    folder_guard guard(at, file->group);
    if (!guard.held()) return nullptr;
    file->descriptor = ::openat(at, file->name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file->descriptor < 0) {
        // A link, a folder or a socket of that name is no object.
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
            refuse_foreign(folder, file->name);
        else
            pal::set_last_error_from_errno(errno);
        return nullptr;
    }
    if (::flock(file->descriptor, LOCK_EX | LOCK_NB) == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    struct stat status;
    if (::fstat(file->descriptor, &status) != 0) {
        pal::set_last_error_from_errno(errno);
        return nullptr;
    }
    pal::object_mark mark;
    struct stat mark_status;
    if (!pal::read_object_mark(at, file->name, status, mark, mark_status) ||
        !(mark.kind == object_kind::event ? S_ISFIFO(status.st_mode) : S_ISREG(status.st_mode))) {
        refuse_foreign(folder, file->name);
        return nullptr;
    }
    if (mark.kind != object_kind::semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    file->removable = true;
    file->mark_inode = mark_status.st_ino;
    lock_file(file->descriptor, LOCK_SH);
    return file;
}

// ---- events ----

// Takes the bytes the FIFO holds in one read; false with errno on failure. A set writes only
// when the FIFO is empty, so it holds a byte or a few. Reading again after a read that emptied
// it would swallow a set that another process made after this reset (a reader that saw the
// event reset reads the slot and sets it again at once), so only a full buffer reads on.
bool drain(int descriptor) {
    char bytes[64];
    for (;;) {
        ssize_t got = ::read(descriptor, bytes, sizeof bytes);
        if (got == static_cast<ssize_t>(sizeof bytes)) continue;
        if (got >= 0) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN;
    }
}

class named_event_object : public pal::event_object {
public:
    explicit named_event_object(std::unique_ptr<object_file> file) : file_(std::move(file)) {}

    int wait_descriptor() const override { return file_->descriptor; }

    bool set() override {
        pollfd readable{file_->descriptor, POLLIN, 0};
        if (::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN)) return true;
        const char byte = 1;
        for (;;) {
            if (::write(file_->descriptor, &byte, 1) == 1) return true;
            if (errno == EINTR) continue;
            return errno == EAGAIN;  // a full FIFO is a signalled event
        }
    }

    bool reset() override { return drain(file_->descriptor); }

private:
    std::unique_ptr<object_file> file_;
};

// ---- file mappings ----

class mapping_object : public pal::kernel_object {
public:
    mapping_object(std::unique_ptr<object_file> file, std::uint64_t size, bool writable)
        : file_(std::move(file)), size_(size), writable_(writable) {}

    int descriptor() const { return file_->descriptor; }
    std::uint64_t size() const { return size_; }
    bool writable() const { return writable_; }

private:
    std::unique_ptr<object_file> file_;
    std::uint64_t size_;
    bool writable_;
};

struct view_entry {
    std::shared_ptr<mapping_object> mapping;  // a view keeps its mapping alive
    std::size_t length;
};

struct view_table {
    pal::mutex mutex;
    std::map<std::uintptr_t, view_entry> views GUARDED_BY(mutex);
};

view_table& views() {
    // Never destroyed: views may be unmapped by static destructors of other libraries.
    static view_table* table = new view_table;
    return *table;
}

// ---- mutexes ----

class mutex_object;

// The calling thread as a named-mutex owner: a number no other thread of the process ever
// gets (std::thread::id values are reused once a thread has ended, so they cannot name an
// owner), and the mutexes it owns, which it gives up as abandoned when the thread ends.
class mutex_owner {
public:
    static mutex_owner& current() {
        thread_local mutex_owner owner;
        return owner;
    }

    std::uint64_t id() const { return id_; }
    void add(const std::shared_ptr<mutex_object>& mutex) { owned_.push_back(mutex); }
    void remove(const mutex_object* mutex);

    mutex_owner(const mutex_owner&) = delete;
    mutex_owner& operator=(const mutex_owner&) = delete;
    ~mutex_owner();

private:
    mutex_owner() : id_(next_id().fetch_add(1) + 1) {}
    static std::atomic<std::uint64_t>& next_id() {
        static std::atomic<std::uint64_t> counter{0};
        return counter;
    }

    const std::uint64_t id_;
    std::vector<std::weak_ptr<mutex_object>> owned_;
};

// A named mutex of this process: every handle to one name shares it, as handles share one
// Windows object. Threads of this process take turns on the owner field; processes take turns
// on an exclusive flock of the owner file, whose first byte is 1 while the mutex is owned, so
// a wait after a holder died (or a thread ended) without releasing it sees that and reports
// WAIT_ABANDONED.
class mutex_object : public pal::kernel_object {
public:
    mutex_object(std::unique_ptr<object_file> file, std::string key) : file_(std::move(file)), key_(std::move(key)) {}

    const std::string& key() const { return key_; }

    DWORD wait_alone(DWORD milliseconds) override {
        using clock = std::chrono::steady_clock;
        mutex_owner& me = mutex_owner::current();
        const bool infinite = milliseconds == INFINITE;
        const clock::time_point deadline = clock::now() + std::chrono::milliseconds(milliseconds);

        pal::unique_lock lock(state_mutex_);
        if (owner_ == me.id()) {
            ++depth_;
            return WAIT_OBJECT_0;
        }
        while (owner_ != no_owner) {
            if (infinite)
                lock.wait(free_);
            else if (lock.wait_until(free_, deadline) == std::cv_status::timeout && owner_ != no_owner)
                return WAIT_TIMEOUT;
        }
        owner_ = me.id();  // claimed within the process; the flock follows
        depth_ = 0;
        lock.unlock();
        int error = 0;
        const bool taken = take_file_lock(infinite, deadline, error);
        lock.lock();
        if (!taken) {
            owner_ = no_owner;
            free_.notify_one();
            if (error == 0) return WAIT_TIMEOUT;
            pal::set_last_error_from_errno(error);
            return WAIT_FAILED;
        }
        try {
            me.add(std::static_pointer_cast<mutex_object>(shared_from_this()));
        } catch (const std::bad_alloc&) {
            lock_file(file_->owner_descriptor, LOCK_UN);
            owner_ = no_owner;
            free_.notify_one();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return WAIT_FAILED;
        }
        depth_ = 1;
        char mark = 0;
        const bool abandoned = ::pread(file_->owner_descriptor, &mark, 1, 0) == 1 && mark == 1;
        mark = 1;
        if (::pwrite(file_->owner_descriptor, &mark, 1, 0) != 1) {
            // Without the mark a later death of this holder would read as a plain release.
        }
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    BOOL release() {
        mutex_owner& me = mutex_owner::current();
        {
            pal::lock_guard lock(state_mutex_);
            if (owner_ != me.id() || depth_ == 0) {
                SetLastError(ERROR_NOT_OWNER);
                return FALSE;
            }
            if (--depth_ != 0) return TRUE;
            const char mark = 0;
            if (::pwrite(file_->owner_descriptor, &mark, 1, 0) != 1) {
                // The next holder then reports WAIT_ABANDONED; it owns the mutex all the same.
            }
            give_up_locked();
        }
        me.remove(this);
        return TRUE;
    }

    // The owner's thread ended while it owned the mutex: the mark stays, so the next holder,
    // in this process or another, is told that the mutex was abandoned.
    void abandon(std::uint64_t owner) {
        pal::lock_guard lock(state_mutex_);
        if (owner_ == owner) give_up_locked();
    }

private:
    static const std::uint64_t no_owner = 0;

    void give_up_locked() REQUIRES(state_mutex_) {
        lock_file(file_->owner_descriptor, LOCK_UN);
        owner_ = no_owner;
        depth_ = 0;
        free_.notify_one();
    }

    // The process-wide flock: polled against the deadline, since flock itself has no time-out.
    // False with error 0 on time-out, or with the errno of a failure.
    bool take_file_lock(bool infinite, std::chrono::steady_clock::time_point deadline, int& error) {
        using clock = std::chrono::steady_clock;
        std::chrono::milliseconds pause(1);
        for (;;) {
            if (::flock(file_->owner_descriptor, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error = errno;
                return false;
            }
            if (infinite) {
                while (::flock(file_->owner_descriptor, LOCK_EX) != 0) {
                    if (errno != EINTR) {
                        error = errno;
                        return false;
                    }
                }
                return true;
            }
            const clock::time_point now = clock::now();
            if (now >= deadline) return false;
            std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(16));
        }
    }

    std::unique_ptr<object_file> file_;
    std::string key_;
    pal::mutex state_mutex_;
    std::condition_variable free_;
    std::uint64_t owner_ GUARDED_BY(state_mutex_) = no_owner;  // a mutex_owner id
    unsigned depth_ GUARDED_BY(state_mutex_) = 0;
};

void mutex_owner::remove(const mutex_object* mutex) {
    // Also prunes the entries of mutexes whose handles were all closed while owned, so a
    // long-lived thread's list does not grow.
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                [mutex](const std::weak_ptr<mutex_object>& owned) {
                                    std::shared_ptr<mutex_object> held = owned.lock();
                                    return !held || held.get() == mutex;
                                }),
                 owned_.end());
}

mutex_owner::~mutex_owner() {
    for (const std::weak_ptr<mutex_object>& owned : owned_)
        if (std::shared_ptr<mutex_object> mutex = owned.lock()) mutex->abandon(id_);
}

struct mutex_registry {
    pal::mutex mutex;
    std::map<std::string, std::weak_ptr<mutex_object>> objects GUARDED_BY(mutex);
};

mutex_registry& mutexes() {
    static mutex_registry* registry = new mutex_registry;
    return *registry;
}

// ---- semaphores ----

class semaphore_object : public pal::kernel_object {
public:
    explicit semaphore_object(std::unique_ptr<object_file> file) : file_(std::move(file)) {}

private:
    std::unique_ptr<object_file> file_;
};

bool has_name(LPCSTR name) {
    return name != nullptr && name[0] != '\0';
}

HANDLE handle_for(std::shared_ptr<pal::kernel_object> object, bool existed) {
    HANDLE handle = pal::insert_handle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

namespace pal {

DWORD object_file_name(const std::string& name, std::string& file_name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte == '\\') return ERROR_INVALID_NAME;
        if (stands_as_itself(byte, i)) {
            encoded.push_back(static_cast<char>(byte));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0x0F]);
        }
    }
    if (encoded.empty()) return ERROR_INVALID_NAME;
    if (encoded.size() > longest_object_file_name) return ERROR_FILENAME_EXCED_RANGE;
    file_name = std::move(encoded);
    return ERROR_SUCCESS;
}

std::size_t object_file_name_length(std::string_view name) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < name.size() && length <= longest_object_file_name; ++i)
        length += stands_as_itself(static_cast<unsigned char>(name[i]), i) ? 1 : 3;
    return length;
}

std::string named_object_folder() {
    return object_folder();
}

HANDLE create_named_event(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                          const std::string& name) {
    if (!manual_reset) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        bool existed = false;
        auto initialise = [initial_state](object_file& file) {
            if (!drain(file.descriptor)) return false;
            const char byte = 1;
            return !initial_state || ::write(file.descriptor, &byte, 1) == 1;
        };
        std::unique_ptr<object_file> file = open_object(object_kind::event, name, attributes, initialise, existed);
        if (!file) return nullptr;
        return handle_for(std::make_shared<named_event_object>(std::move(file)), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace pal

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (descriptor == nullptr || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{};
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = static_cast<BYTE>(revision);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL dacl_present, PACL dacl, BOOL dacl_defaulted) {
    auto* target = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (target == nullptr || target->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    target->Control = static_cast<WORD>(target->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (dacl_present) {
        target->Control = static_cast<WORD>(target->Control | SE_DACL_PRESENT);
        if (dacl_defaulted) target->Control = static_cast<WORD>(target->Control | SE_DACL_DEFAULTED);
        target->Dacl = dacl;
    } else {
        target->Dacl = nullptr;
    }
    return TRUE;
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protection, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(maximum_size_high) << 32) | maximum_size_low;
    if ((protection != PAGE_READWRITE && protection != PAGE_READONLY) || size == 0 ||
        size > static_cast<std::uint64_t>(INT64_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = protection == PAGE_READWRITE;
    try {
        if (!has_name(name)) {
            auto own = std::make_unique<object_file>();
            own->descriptor = ::memfd_create("pal-mapping", MFD_CLOEXEC);
            if (own->descriptor < 0 || ::ftruncate(own->descriptor, static_cast<off_t>(size)) != 0) {
                pal::set_last_error_from_errno(errno);
                return nullptr;
            }
            return handle_for(std::make_shared<mapping_object>(std::move(own), size, writable), false);
        }
        bool existed = false;
        // Every page is taken now: a file system that is full refuses the mapping here, with
        // ERROR_DISK_FULL, rather than killing the process (SIGBUS) at a later first write.
        auto initialise = [size](object_file& object) {
            if (::ftruncate(object.descriptor, 0) != 0 || ::ftruncate(object.descriptor, static_cast<off_t>(size)) != 0)
                return false;
            const int failure = ::posix_fallocate(object.descriptor, 0, static_cast<off_t>(size));
            errno = failure;
            return failure == 0;
        };
        std::unique_ptr<object_file> object = open_object(object_kind::mapping, name, attributes, initialise, existed);
        if (!object) return nullptr;
        std::uint64_t actual_size = size;
        if (existed) {
            struct stat status;
            if (::fstat(object->descriptor, &status) != 0) {
                pal::set_last_error_from_errno(errno);
                return nullptr;
            }
            actual_size = static_cast<std::uint64_t>(status.st_size);
        }
        return handle_for(std::make_shared<mapping_object>(std::move(object), actual_size, writable), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, std::size_t bytes) {
    std::shared_ptr<mapping_object> object = pal::find_object_as<mapping_object>(mapping);
    if (!object) return nullptr;
    bool write = false;
    if (desired_access == FILE_MAP_ALL_ACCESS) {
        write = true;
    } else if (desired_access == 0 || (desired_access & ~(FILE_MAP_READ | FILE_MAP_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    } else {
        write = (desired_access & FILE_MAP_WRITE) != 0;
    }
    if (write && !object->writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
    if (offset % view_alignment != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= object->size() || bytes > object->size() - offset) {
        SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers a view past the mapping's end
        return nullptr;
    }
    const std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(object->size() - offset);
    try {
        view_table& table = views();
        pal::lock_guard lock(table.mutex);
        void* address = ::mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, object->descriptor(),
                               static_cast<off_t>(offset));
        if (address == MAP_FAILED) {
            pal::set_last_error_from_errno(errno);
            return nullptr;
        }
        table.views[reinterpret_cast<std::uintptr_t>(address)] = view_entry{std::move(object), length};
        return address;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL UnmapViewOfFile(LPCVOID address) {
    std::shared_ptr<mapping_object> released;  // dropped after the table lock, since it may remove the file
    {
        view_table& table = views();
        pal::lock_guard lock(table.mutex);
        auto entry = table.views.find(reinterpret_cast<std::uintptr_t>(address));
        if (entry == table.views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ::munmap(const_cast<void*>(address), entry->second.length);
        released = std::move(entry->second.mapping);
        table.views.erase(entry);
    }
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name) {
    if (!has_name(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        std::string file_name;
        if (DWORD error = pal::object_file_name(name, file_name)) {
            SetLastError(error);
            return nullptr;
        }
        const std::string key = pal::object_folder() + "/" + file_name;
        std::shared_ptr<mutex_object> object;
        bool existed = false;
        {
            mutex_registry& registry = mutexes();
            pal::lock_guard lock(registry.mutex);
            object = registry.objects[key].lock();
            if (object) {
                existed = true;
            } else {
                auto initialise = [](object_file& file) {
                    return ::ftruncate(file.descriptor, 0) == 0 && ::ftruncate(file.owner_descriptor, 0) == 0;
                };
                std::unique_ptr<object_file> file =
                    open_object(object_kind::mutex, name, attributes, initialise, existed);
                if (!file) {
                    registry.objects.erase(key);
                    return nullptr;
                }
                object = std::make_shared<mutex_object>(std::move(file), key);
                registry.objects[key] = object;
            }
        }
        // Only the creator becomes the owner, as on Windows.
        if (initial_owner && !existed && object->wait_alone(INFINITE) == WAIT_FAILED) return nullptr;
        return handle_for(std::move(object), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL ReleaseMutex(HANDLE mutex) {
    std::shared_ptr<mutex_object> object = pal::find_object_as<mutex_object>(mutex);
    if (!object) return FALSE;
    return object->release();
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCSTR name) {
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!has_name(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        bool existed = false;
        auto truncate = [](object_file& file) { return ::ftruncate(file.descriptor, 0) == 0; };
        std::unique_ptr<object_file> file = open_object(object_kind::semaphore, name, attributes, truncate, existed);
        if (!file) return nullptr;
        return handle_for(std::make_shared<semaphore_object>(std::move(file)), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) {
    if (!has_name(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::unique_ptr<object_file> file = open_held_semaphore(name);
        if (!file) return nullptr;
        return handle_for(std::make_shared<semaphore_object>(std::move(file)), false);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
