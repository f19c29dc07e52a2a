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

// "a file of the account NAME (uid N), which is no object of this account's", as lines name an entry.
std::string held_entry(const struct stat& status, bool second) {
    return (second ? std::string("a second name of ") : std::string()) + kind_of(status.st_mode) + " of " +
           account_of(status.st_uid) + ", which is no object of this account's";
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

bool marked_object_file(int at, const std::string& name, const struct stat& status) {
    struct stat once = status;
    once.st_nlink = 1;  // the mark is read as for a file of one name
    object_mark mark;
    struct stat mark_status;
    return read_object_mark(at, name, once, mark, mark_status);
}

bool entry_of_one_name(int, const std::string&, const struct stat& status) {
    return S_ISDIR(status.st_mode) || status.st_nlink < 2;
}

bool take_back_name(int at, const std::string& folder, const std::string& name, const char* made, own_entry_test kept) {
    struct stat status;
    if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return true;
    const bool own = status.st_uid == ::geteuid();
    if (own && kept(at, name, status)) return true;
    // Of this account's entries only a second name goes: the one name of a file goes aside whole.
    // A folder that holds the other account's files cannot be emptied by this account: it goes
    // aside whole, which the sticky bit lets the folder's account do within the folder.
    const bool second = own && !S_ISDIR(status.st_mode) && status.st_nlink >= 2;
    const bool removable = !own || second;
    const std::string held = held_entry(status, second);
    std::string aside;
    const bool removed = removable && ::unlinkat(at, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0;
    if (!removed && !set_aside(at, name, status.st_ino, aside)) {
        if (errno == ENOENT) return true;  // gone meanwhile
        char text[128];
        const char* reason = ::strerror_r(errno, text, sizeof text);
        report_object_refusal("the name " + name + " in the object folder " + folder,
                              "is held by " + held + " and could " +
                                  (removable ? "be neither removed nor set aside " : "not be set aside ") + made +
                                  " (" + reason + ")",
                              "remove it, or name another folder in PAL_OBJECT_DIR");
        return false;
    }
    const std::string line = "Named objects: the name " + name + " in the object folder " + folder + " was held by " +
                             held + ": " + (removed ? std::string("removed it") : "set it aside as " + aside) + " " +
                             made + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return true;
}

void report_entry_put_back(const std::string& folder, const std::string& name, const struct stat& status,
                           const char* made) {
    report_object_refusal("the name " + name + " in the object folder " + folder,
                          "is held by " + held_entry(status, false) + ", put back each of the " +
                              std::to_string(take_back_rounds) + " times it was taken back " + made,
                          "stop that account from putting it back, or name another folder in PAL_OBJECT_DIR");
}

}  // namespace pal
