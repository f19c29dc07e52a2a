#include "named/object_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "errors/errno_mapping.h"
#include "named/foreign_entry.h"
#include "named/object_folder.h"
#include "pal/named.h"

namespace pal {

namespace {

// True when the attributes carry a descriptor with a present null DACL.
bool grants_everyone(LPSECURITY_ATTRIBUTES attributes) {
    if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return false;
    const auto* descriptor = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
    return descriptor->Revision == SECURITY_DESCRIPTOR_REVISION && (descriptor->Control & SE_DACL_PRESENT) &&
           descriptor->Dacl == nullptr;
}

// "Every account" is, on Linux, the accounts that share the folder's group. The group only
// reads a shared-memory object: the renderer reads what the service writes, and a file the group
// could write it could also shrink under the maker's view.
mode_t object_mode(object_kind kind, LPSECURITY_ATTRIBUTES attributes) {
    if (!grants_everyone(attributes)) return 0600;
    return kind == object_kind::mapping ? 0640 : 0660;
}

// A file this process made gets the folder's group, so the accounts of that group (a renderer's
// account in the service's group) can open it; a group this account is not in stays as it was.
void give_folder_group(int descriptor, gid_t group) {
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && status.st_gid != group && ::fchown(descriptor, -1, group) != 0) {
        // Then only this account reaches the file.
    }
}

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The status of what a name of the folder holds now: of `descriptor`, just opened at it, or of the
// entry itself when the opening failed (-1), whose errno it keeps. False when it cannot be read.
bool status_at(int folder, const std::string& name, int descriptor, struct stat& status) {
    if (descriptor >= 0) return ::fstat(descriptor, &status) == 0;
    const int error = errno;
    const bool known = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    errno = error;
    return known;
}

// The folder's guard, held exclusively for the life of the object. Only the folder's account makes
// the guard: in another account's folder, where this account makes nothing, a missing guard means
// that nothing of that account's is there yet, and the guard is not held (ERROR_FILE_NOT_FOUND).
// In its own folder (at `path`), another account's entry at the guard's name is taken back first,
// and one put back before the guard is made is never taken for the guard: it is taken back again,
// a few times, and then refused; this account's own guard stays, whatever else names it.
class folder_guard {
public:
    folder_guard(int folder, const std::string& path, gid_t group) {
        const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        const char made[] = "to make the folder's guard there";
        struct stat status;
        const bool own = ::fstat(folder, &status) == 0 && status.st_uid == ::geteuid();
        for (int round = 1;; ++round) {
            if (own && !pal::take_back_name(folder, path, ".guard", made, every_entry)) {
                pal::set_last_error_from_errno(EACCES);
                return;
            }
            descriptor_ = own ? ::openat(folder, ".guard", flags | O_CREAT | O_EXCL, 0660) : -1;
            if (descriptor_ >= 0) {
                give_folder_group(descriptor_, group);
                ::fchmod(descriptor_, 0660);
                break;
            }
            if (own && errno != EEXIST) break;
            descriptor_ = ::openat(folder, ".guard", flags);
            // Another account's entry, put back after the name was taken back, is never the guard.
            if (!own || !status_at(folder, ".guard", descriptor_, status) || status.st_uid == ::geteuid()) break;
            if (descriptor_ >= 0) ::close(descriptor_);
            descriptor_ = -1;
            if (round == pal::take_back_rounds) {
                pal::report_entry_put_back(path, ".guard", status, made);
                errno = EACCES;
                break;
            }
        }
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
    // Processes hold the guard under every name it has.
    static bool every_entry(int, const std::string&, const struct stat&) { return true; }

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

}  // namespace

object_file::~object_file() {
    if (removable && descriptor >= 0) remove_if_last();
    if (owner_descriptor >= 0) ::close(owner_descriptor);
    if (descriptor >= 0) ::close(descriptor);
}

void object_file::remove_if_last() {
    // The folder is found again by its path: one that took its place since is left alone.
    int folder_descriptor = -1;
    if (!pal::reopen_object_folder(folder, folder_device, folder_inode, folder_descriptor)) return;
    {
        folder_guard guard(folder_descriptor, folder, group);
        struct stat own, owner;
        if (guard.held() && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &own) == 0) {
            const ino_t owner_inode =
                owner_descriptor >= 0 && ::fstat(owner_descriptor, &owner) == 0 ? owner.st_ino : 0;
            remove_object_files(folder_descriptor, name, own, owner_inode, mark_inode);
        }
    }
    ::close(folder_descriptor);
}

namespace {

// Opens a regular file of the folder, creating it with the mode when missing and `make`. In
// another account's folder (not `make`) one is opened for reading alone unless `writes`; in this
// account's own, where a leftover may be made anew, for writing too. -1 with errno on failure.
int open_regular(int folder, const std::string& name, mode_t mode, bool make, bool writes, bool& created) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int descriptor = make ? ::openat(folder, name.c_str(), flags | O_RDWR | O_CREAT | O_EXCL, mode) : -1;
    created = descriptor >= 0;
    if (descriptor < 0 && (!make || errno == EEXIST))
        descriptor = ::openat(folder, name.c_str(), flags | (make || writes ? O_RDWR : O_RDONLY));
    return descriptor;
}

// A name another account may have made, as a line may carry it: a byte outside printable ASCII, and
// a backslash, as "\xNN".
std::string shown_name(const char* name) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char* at = name; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown.push_back(static_cast<char>(byte));
        } else {
            shown += "\\x";
            shown.push_back(hex[byte >> 4]);
            shown.push_back(hex[byte & 0x0F]);
        }
    }
    return shown;
}

// The other names of the file in the folder (as shown_name shows them), at most `most` of them; -1
// when the folder cannot be read.
int other_names_in(int at, const std::string& name, const struct stat& status, std::vector<std::string>& names,
                   std::size_t most) {
    const int descriptor = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (folder == nullptr) {
        if (descriptor >= 0) ::close(descriptor);
        return -1;
    }
    int found = 0;
    while (const struct dirent* entry = ::readdir(folder)) {
        struct stat other;
        if (entry->d_ino != status.st_ino || name == entry->d_name ||
            ::fstatat(at, entry->d_name, &other, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(other, status))
            continue;
        ++found;
        if (names.size() < most) names.push_back(shown_name(entry->d_name));
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return found;
}

// Refuses an object's file that has more than one name, and leaves it as it is: another name
// could have brought someone's data in, so no object's file is taken with two. The file itself is
// an object's, often a live one; what is wrong is its other name, which the words point at.
void refuse_linked(const pal::checked_object_folder& folder, const std::string& name, const struct stat& status) {
    std::vector<std::string> names;
    const std::size_t shown = 3;
    const int found = other_names_in(folder.descriptor, name, status, names, shown);
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) listed += i + 1 == names.size() && found == static_cast<int>(names.size()) ? " and " : ", ";
        listed += names[i];
    }
    if (found > static_cast<int>(names.size())) listed += " and " + std::to_string(found - names.size()) + " more";
    const nlink_t others = status.st_nlink - 1;
    const nlink_t outside = found < 0 ? others : others - std::min<nlink_t>(others, static_cast<nlink_t>(found));
    std::string reason = others == 1 ? "has a second name" : "has " + std::to_string(others) + " other names";
    std::string remedy;
    if (found >= 0 && outside == 0) {
        reason += " in the same folder, " + listed;
        remedy = "remove " + listed + " (the folder's account may); the file keeps its own name";
    } else {
        if (found > 0)
            reason += ", " + listed + " in the same folder and " + std::to_string(outside) + " outside it";
        else if (found == 0)
            reason += others == 1 ? " outside the object folder" : ", all outside the object folder";
        remedy = "remove " + (found > 0 ? listed + " and " : std::string()) +
                 (outside == 1 ? "the name" : "the names") + (found >= 0 ? " outside the folder" : "") +
                 " (found by the file's inode, " + std::to_string(static_cast<unsigned long long>(status.st_ino)) +
                 ", on the folder's file system), or end every process that holds the object, so that it is made anew";
    }
    reason += " (an object's file has one name)";
    pal::report_object_refusal("the file " + name + " in the object folder " + folder.path, reason, remedy.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
}

// Refuses a file that holds an object's name but is no object, and leaves it as it is. An object's
// file whose mark names it but that has another name is refused for that name.
void refuse_foreign(const pal::checked_object_folder& folder, const std::string& name) {
    struct stat status;
    if (::fstatat(folder.descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && status.st_nlink > 1 &&
        pal::marked_object_file(folder.descriptor, name, status)) {
        refuse_linked(folder, name, status);
        return;
    }
    pal::report_object_refusal("the file " + name + " in the object folder " + folder.path,
                               "was not made as a named object", "remove it, or name another folder in PAL_OBJECT_DIR");
    SetLastError(ERROR_ACCESS_DENIED);
}

// Makes the object's file at its name, or opens the file that stands there, and gives its status.
// In this account's own folder (`make`) the name is taken back first (foreign_entry.h), and another
// account's file that stands there all the same (put back between the taking back and the making)
// is never taken for the object: the name is taken back again, a few times, and then refused. -1
// with the last error set on failure.
int make_or_open(const pal::checked_object_folder& folder, object_kind kind, const std::string& file_name, mode_t mode,
                 bool make, bool writes, bool& created, struct stat& status) {
    const int at = folder.descriptor;
    const char made[] = "to make the object there";
    for (int round = 1;; ++round) {
        created = false;
        // An entry under the name that is no object of this account's; one that could not be taken
        // back is named on the error stream already.
        if (make && !pal::take_back_name(at, folder.path, file_name, made, pal::marked_object_file)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        int descriptor;
        if (kind == object_kind::event) {
            if (make && ::mkfifoat(at, file_name.c_str(), mode) == 0)
                created = true;
            else if (make && errno != EEXIST) {
                pal::set_last_error_from_errno(errno);
                return -1;
            }
            descriptor = ::openat(at, file_name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        } else {
            descriptor = open_regular(at, file_name, mode, make, writes, created);
        }
        const bool known = status_at(at, file_name, descriptor, status);
        if (!make || !known || status.st_uid == ::geteuid()) {
            if (descriptor < 0) {
                // A link, a folder or a socket of that name is no object.
                if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                    refuse_foreign(folder, file_name);
                else
                    pal::set_last_error_from_errno(errno);
                return -1;
            }
            if (!known) {
                pal::set_last_error_from_errno(errno);
                ::close(descriptor);
                return -1;
            }
            return descriptor;
        }
        if (descriptor >= 0) ::close(descriptor);
        if (round == pal::take_back_rounds) {
            pal::report_entry_put_back(folder.path, file_name, status, made);
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
    }
}

// Whether a marked object's file may be taken: one of this account's, or, in a folder of another
// account that this one reaches through the folder's group, one of that account's; and one that no
// account outside the group may write. Another account of the group could make a file and a mark
// of its own for an object's name, and would then hand its own data to the object's users.
bool adoptable(const pal::checked_object_folder& folder, const struct stat& status) {
    return (status.st_uid == ::geteuid() || status.st_uid == folder.owner) && (status.st_mode & S_IWOTH) == 0;
}

// Refuses a marked file that is not adoptable, and leaves it as it is.
void refuse_unowned(const pal::checked_object_folder& folder, const std::string& name, const struct stat& status) {
    char reason[96];
    if ((status.st_mode & S_IWOTH) != 0)
        std::snprintf(reason, sizeof reason, "may be written by every account (mode %04o)",
                      static_cast<unsigned>(status.st_mode & 07777));
    else
        std::snprintf(reason, sizeof reason, "belongs to another account (uid %u)",
                      static_cast<unsigned>(status.st_uid));
    pal::report_object_refusal("the file " + name + " in the object folder " + folder.path, reason,
                               "remove it, or name another folder in PAL_OBJECT_DIR");
    SetLastError(ERROR_ACCESS_DENIED);
}

// Refuses a marked file whose mark names another object (or, an older build's, none), and leaves
// it as it is.
void refuse_misnamed(const pal::checked_object_folder& folder, const std::string& name, const std::string& marked) {
    if (marked.empty())
        pal::report_object_refusal("the file " + name + " in the object folder " + folder.path,
                                   "is held under a mark of an older build, which names no object",
                                   "stop the program of that build that holds it");
    else
        pal::report_object_refusal("the file " + name + " in the object folder " + folder.path,
                                   "is the object " + marked + " moved to another name",
                                   "move it back with its mark, or remove both");
    SetLastError(ERROR_ACCESS_DENIED);
}

// Which of this account's entries at a new object's companions' names make_companion replaces.
bool stale_mark(int folder, const std::string& name, const struct stat&) {
    return pal::stale_companion(folder, name, true);
}

bool stale_owner_file(int folder, const std::string& name, const struct stat&) {
    return pal::stale_companion(folder, name, false);
}

// Makes a companion of an object just created here; -1 with errno set, and a file of its name
// that is not a stale companion (EACCES) is named on the error stream.
int make_companion_of(int folder, const object_file& file, const char* suffix, mode_t mode, bool mark) {
    const std::string name = file.name + suffix;
    // The object is new, so no companion of it stands there: of this account's entries only one
    // that looks like a stale companion is left, for make_companion to replace. An entry that could
    // not be taken back is named on the error stream already.
    const pal::own_entry_test stale = mark ? stale_mark : stale_owner_file;
    if (!pal::take_back_name(
            folder, file.folder, name,
            mark ? "to make the mark of the object there" : "to make the owner file of the mutex there", stale)) {
        errno = EACCES;
        return -1;
    }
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
    mark.name = file.full_name;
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

// Refuses a marked mutex whose owner file is not the one its mark names: for that file's other
// name when it is the one but has two, else as no object.
void refuse_owner(const pal::checked_object_folder& folder, const std::string& name, const pal::object_mark& mark) {
    const std::string owner_name = name + pal::owner_suffix;
    struct stat owner;
    if (::fstatat(folder.descriptor, owner_name.c_str(), &owner, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(owner.st_mode) &&
        owner.st_nlink > 1 && owner.st_ino == mark.owner_inode)
        refuse_linked(folder, owner_name, owner);
    else
        refuse_foreign(folder, name);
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
    std::string full_name;
    if (DWORD error = pal::object_file_name(name, file_name, &full_name)) {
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
    file->full_name = full_name;
    return file;
}

}  // namespace

std::unique_ptr<object_file> open_object(object_kind kind, const std::string& name, LPSECURITY_ATTRIBUTES attributes,
                                         const fresh_initialiser& initialise, bool& existed, bool writes) {
    pal::checked_object_folder folder;
    std::unique_ptr<object_file> file = object_file_of(name, true, folder);
    if (!file) return nullptr;
    const std::string& file_name = file->name;
    const int at = folder.descriptor;
    const mode_t mode = object_mode(kind, attributes);
    // In a folder of another account, reached through its group, the objects are that account's
    // to make: one made here would be this account's file, which that account does not take.
    const bool make = folder.owner == ::geteuid();

    // Destroyed before `file`, whose removal takes the guard anew.
    folder_guard guard(at, folder.path, file->group);
    if (!guard.held()) return nullptr;

    bool fresh = false;
    for (int attempt = 0;; ++attempt) {
        bool created = false;
        struct stat status;
        file->descriptor = make_or_open(folder, kind, file_name, mode, make, writes, created, status);
        if (file->descriptor < 0) return nullptr;
        fresh = ::flock(file->descriptor, LOCK_EX | LOCK_NB) == 0;
        if (fresh && !make) {
            // A leftover that nobody holds is no object yet, and only the folder's account makes it.
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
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
        if (!adoptable(folder, status)) {
            refuse_unowned(folder, file_name, status);
            return nullptr;
        }
        int owner = -1;
        const bool owner_fits = mark.kind != object_kind::mutex || open_owner_file(at, *file, status, mark, owner);
        if (!owner_fits) {
            refuse_owner(folder, file_name, mark);
            return nullptr;
        }
        // A file is the object of the name its mark holds, and of no other: one moved under this
        // name (with its mark) is another object's, whoever holds it, and is left where it is.
        // An older build's mark names no object: a leftover of it that nobody holds is made anew.
        if (mark.name != file->full_name && !(mark.name.empty() && fresh && attempt == 0)) {
            if (owner >= 0) ::close(owner);
            refuse_misnamed(folder, file_name, mark.name);
            return nullptr;
        }
        if (mark.kind == kind && mark.name == file->full_name) {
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

std::unique_ptr<object_file> open_held_semaphore(const std::string& name) {
    pal::checked_object_folder folder;
    std::unique_ptr<object_file> file = object_file_of(name, false, folder);
    if (!file) {
        if (GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const int at = folder.descriptor;

    // Holders open and give up their files under the guard, so what is held now stays held.
    folder_guard guard(at, folder.path, file->group);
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
    if (!adoptable(folder, status)) {
        refuse_unowned(folder, file->name, status);
        return nullptr;
    }
    if (mark.name != file->full_name) {
        refuse_misnamed(folder, file->name, mark.name);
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

void lock_file(int descriptor, int operation) {
    while (::flock(descriptor, operation) != 0 && errno == EINTR) {}
}

bool has_object_name(LPCSTR name) {
    return name != nullptr && name[0] != '\0';
}

HANDLE object_handle(std::shared_ptr<kernel_object> object, bool existed) {
    HANDLE handle = insert_handle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace pal
