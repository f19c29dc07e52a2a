#include "named/foreign_entry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "named/object_folder.h"
#include "named/object_mark.h"

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "an entry";
}

// "the account NAME (uid N)", or "the account of uid N" when the account has no name here.
std::string account_of(uid_t uid) {
    std::vector<char> scratch(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    const std::string number = std::to_string(uid);
    if (::getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0')
        return std::string("the account ") + found->pw_name + " (uid " + number + ")";
    return "the account of uid " + number;
}

// Whether an entry of this account's is a second name of one of its files. The named objects open
// their files only with one link, so a second name under an object's name is none of them, unless
// the mark beside the name names the file: a live object that someone linked elsewhere keeps its
// name. The guard keeps every name it has: processes hold it, and a new one would split the lock.
bool second_name(int at, const std::string& name, const struct stat& status) {
    if (S_ISDIR(status.st_mode) || status.st_nlink < 2 || name == ".guard") return false;
    struct stat once = status;
    once.st_nlink = 1;  // the mark is read as for a file of one name
    pal::object_mark mark;
    struct stat mark_status;
    return !pal::read_object_mark(at, name, once, mark, mark_status);
}

// Renames the entry within its folder to ".aside-<inode>-" and 16 random hexadecimal digits: no
// object's file name starts with "." (".guard" is the folder's lock), and no account can make the
// name first, since none can know it. False with errno set.
bool set_aside(int at, const std::string& name, ino_t inode, std::string& aside) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::uint64_t random = 0;
        ssize_t got;
        while ((got = ::getrandom(&random, sizeof random, 0)) < 0 && errno == EINTR) {}
        if (got != static_cast<ssize_t>(sizeof random)) {
            if (got >= 0) errno = EIO;
            return false;
        }
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016" PRIx64, random);
        aside = ".aside-" + std::to_string(inode) + "-" + digits;
        if (::renameat2(at, name.c_str(), at, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

namespace pal {

bool take_back_name(int at, const std::string& folder, const std::string& name, const char* made) {
    struct stat status;
    if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return true;
    const bool own = status.st_uid == ::geteuid();
    if (own && !second_name(at, name, status)) return true;
    const std::string held = (own ? std::string("a second name of ") : std::string()) + kind_of(status.st_mode) +
                             " of " + account_of(status.st_uid) + ", which is no object of this account's";
    // A folder that holds the other account's files cannot be emptied by this account: it goes
    // aside whole, which the sticky bit lets the folder's account do within the folder.
    std::string aside;
    const bool removed = ::unlinkat(at, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0;
    if (!removed && !set_aside(at, name, status.st_ino, aside)) {
        if (errno == ENOENT) return true;  // gone meanwhile
        char text[128];
        const char* reason = ::strerror_r(errno, text, sizeof text);
        report_object_refusal(
            "the name " + name + " in the object folder " + folder,
            "is held by " + held + " and could be neither removed nor set aside " + made + " (" + reason + ")",
            "remove it, or name another folder in PAL_OBJECT_DIR");
        return false;
    }
    const std::string line = "Named objects: the name " + name + " in the object folder " + folder + " was held by " +
                             held + ": " + (removed ? std::string("removed it") : "set it aside as " + aside) + " " +
                             made + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return true;
}

}  // namespace pal
