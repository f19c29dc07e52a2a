#include "named/foreign_entry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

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

// Renames the entry within its folder to a name that no object's file name is (those never start
// with "."; ".guard" is the folder's lock) and that no entry has yet; false with errno set.
bool set_aside(int at, const std::string& name, ino_t inode, std::string& aside) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        aside = ".aside-" + std::to_string(inode) + (attempt == 0 ? "" : "-" + std::to_string(attempt));
        if (::renameat2(at, name.c_str(), at, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

namespace pal {

void take_back_name(int at, const std::string& folder, const std::string& name, const char* made) {
    struct stat status;
    if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid == ::geteuid()) return;
    // A folder that holds the other account's files cannot be emptied by this account: it goes
    // aside whole, which the sticky bit lets the folder's account do within the folder.
    std::string aside;
    const bool removed = ::unlinkat(at, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0;
    if (!removed && !set_aside(at, name, status.st_ino, aside)) return;
    const std::string line = "Named objects: the name " + name + " in the object folder " + folder + " was held by " +
                             kind_of(status.st_mode) + " of " + account_of(status.st_uid) +
                             ", which is no object of this account's: " +
                             (removed ? std::string("removed it") : "set it aside as " + aside) + " " + made + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace pal
