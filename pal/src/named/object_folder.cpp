#include "named/object_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors/errno_mapping.h"
#include "pal/folders.h"
#include "pal/named.h"
#include "base/refusal_once.h"
#include "named/name_digest.h"
#include "thread/thread_owned.h"

namespace {

bool is_plain_name_byte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

// Whether the byte at `index` of an object name stands as itself in its file name.
bool stands_as_itself(unsigned char byte, std::size_t index) {
    return is_plain_name_byte(byte) && !(index == 0 && byte == '.');
}

// This account and its group; the sticky bit keeps each account's files from the others of the
// group, who could otherwise rename or remove them (swap two tickers' channels, cut a renderer off).
const mode_t shared_folder_mode = 01770;
const mode_t private_folder_mode = 0700;  // the default in the home folder

const char* named_folder() {
    const char* folder = std::getenv("PAL_OBJECT_DIR");
    return folder != nullptr && folder[0] != '\0' ? folder : nullptr;
}

const char* runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' ? runtime : nullptr;
}

// Whether the folder in use is the last default, below the home folder.
bool home_default() {
    return named_folder() == nullptr && ::geteuid() != 0 && runtime_folder() == nullptr;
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

// What lets a process of another account than the service's reach the service's named objects and
// its COM server, whose files take the object folder's group `group`: joining that group, named by
// its name and number, or by its number alone when it has none. Root's group, which no renderer's
// account joins, gives way to a group of the service's own.
std::string group_access_remedy(gid_t group) {
    const std::string start = "a renderer or COM client of another account reaches the service's objects when ";
    const std::string end = " and PAL_OBJECT_DIR names that folder";
    // Every account of root's group could change what root's files of that group hold.
    if (group == 0)
        return start +
               "the service's object folder has a group of its own instead of root, its account joins that "
               "group" +
               end;
    const std::string number = std::to_string(group);
    std::vector<char> scratch(16384);
    struct group entry;
    struct group* found = nullptr;
    int error;
    while ((error = ::getgrgid_r(group, &entry, scratch.data(), scratch.size(), &found)) == ERANGE)
        scratch.resize(scratch.size() * 2);
    if (error == 0 && found != nullptr && found->gr_name != nullptr && *found->gr_name != '\0')
        return start + "its account joins the object folder's group, " + found->gr_name + " (gid " + number + ")," +
               end;
    // An account joins a group by its name.
    return start + "its account joins the object folder's group, gid " + number +
           " (it has no name yet: addgroup --gid " + number + " NAME)," + end;
}

// Why the folder may not hold this account's objects and what to do; no reason when it may.
struct refusal {
    std::string reason;
    std::string remedy;
    DWORD error = ERROR_SUCCESS;
};

refusal check(const struct stat& status, bool named) {
    char text[96];
    if (status.st_mode & S_IWOTH) {
        std::snprintf(text, sizeof text, "may be written by every account (mode %04o)",
                      static_cast<unsigned>(status.st_mode & 07777));
        return {text, "take the other accounts' write access away, or name another folder in PAL_OBJECT_DIR",
                ERROR_ACCESS_DENIED};
    }
    const bool own = status.st_uid == ::geteuid() || status.st_uid == 0;
    // The service's folder, as the accounts of its group reach it.
    const bool shared = named && (status.st_mode & S_IRWXG) == S_IRWXG;
    if (!own && !(shared && is_member_of(status.st_gid))) {
        std::snprintf(text, sizeof text, "belongs to another account (uid %u)", static_cast<unsigned>(status.st_uid));
        return {text,
                shared ? group_access_remedy(status.st_gid)
                       : "remove it, or name a folder of this account's own in PAL_OBJECT_DIR",
                ERROR_ACCESS_DENIED};
    }
    return {};
}

// Makes the folder with the mode whatever the umask; false with errno set, EEXIST when it exists.
bool make_folder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool done = ::fchmod(descriptor, mode) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return done;
}

const char unsearchable_remedy[] =
    "let the account search the folders above it, or name another folder in PAL_OBJECT_DIR";

// The last refusal said since this thread's last named-object call began, so that the failure's
// text can tell what was refused and how to mend it, which the error code alone does not. Handles
// closed after the thread's own objects have ended (a process's last ones, at its exit) may still
// refuse something: the line is said, and nothing is kept.
struct said_refusal {
    bool said = false;
    std::string what, reason, remedy;
};
typedef pal::thread_owned<said_refusal> last_refusal;

// Why the path could not be opened as a folder, said once; the Windows error for it.
DWORD refuse_path(const std::string& path, int error) {
    if (error == ENOENT) return ERROR_PATH_NOT_FOUND;
    // The folder itself needs no right for an O_PATH opening: a folder above it keeps it out.
    if (error == EACCES)
        pal::report_object_refusal("the object folder " + path, "lies below a folder this account may not search",
                                   unsearchable_remedy);
    if (error != ENOTDIR && error != ELOOP) return pal::win32_error_from_errno(error);
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0) {
        // A link could be turned elsewhere by whoever made it, also after the check.
        if (S_ISLNK(status.st_mode))
            pal::report_object_refusal("the object folder " + path, "is not a folder but a link",
                                       "name the folder itself in PAL_OBJECT_DIR");
        else
            pal::report_object_refusal("the object folder " + path, "is not a folder",
                                       "name a folder in PAL_OBJECT_DIR");
    }
    return ERROR_PATH_NOT_FOUND;
}

}  // namespace

namespace pal {

checked_object_folder::~checked_object_folder() {
    if (descriptor >= 0) ::close(descriptor);
}

std::string object_folder() {
    if (const char* named = named_folder()) return named;
    if (::geteuid() == 0) return "/run/pal-objects";
    if (const char* runtime = runtime_folder()) return std::string(runtime) + "/pal-objects";
    return home_folder() + "/.local/share/pal/objects";
}

void report_object_refusal(const std::string& what, const std::string& reason, const char* remedy) {
    if (said_refusal* kept = last_refusal::get()) *kept = {true, what, reason, remedy};
    report_once("Named objects refused: " + what + " " + reason + "; " + remedy + "\n");
}

DWORD use_object_folder(bool make_missing, checked_object_folder& folder) {
    if (said_refusal* kept = last_refusal::find()) *kept = {};
    const bool named = named_folder() != nullptr;
    folder.path = object_folder();
    int unmade = 0;  // why a missing folder could not be made
    if (make_missing) {
        const bool home = home_default();
        // The folders above the default in the home folder are made as a program's data is.
        if (home) pal::create_folders(folder.path.substr(0, folder.path.find_last_of('/')));
        if (!make_folder(folder.path, home ? private_folder_mode : shared_folder_mode) && errno != EEXIST) {
            // A folder above it that this account may not search refuses the making too: the
            // opening below tells that from a missing folder this account may not make.
            if (errno != EACCES) return win32_error_from_errno(errno);
            unmade = errno;
        }
    }
    // Checked on what was opened, so nothing can be put in its place between the check and the
    // use; O_PATH needs no right to read the folder, as a renderer's account may have none.
    const int descriptor = ::open(folder.path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return unmade != 0 && error == ENOENT ? win32_error_from_errno(unmade) : refuse_path(folder.path, error);
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return win32_error_from_errno(error);
    }
    const refusal refused = check(status, named);
    if (refused.error != ERROR_SUCCESS) {
        ::close(descriptor);
        report_object_refusal("the object folder " + folder.path, refused.reason, refused.remedy.c_str());
        return refused.error;
    }
    // Still used: the accounts of the group may mean no harm, and an account alone in its group
    // has nobody to fear.
    if ((status.st_mode & S_IWGRP) && !(status.st_mode & S_ISVTX)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        report_once("Named objects: the object folder " + folder.path + " (mode " + mode +
                    ") lets every account of its group rename and remove the objects of the others; set its "
                    "sticky bit (chmod +t " +
                    folder.path + ")\n");
    }
    if (folder.descriptor >= 0) ::close(folder.descriptor);
    folder.descriptor = descriptor;
    folder.group = status.st_gid;
    folder.owner = status.st_uid;
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
    return ERROR_SUCCESS;
}

bool reopen_object_folder(const std::string& path, dev_t device, ino_t inode, int& descriptor) {
    descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && status.st_dev == device && status.st_ino == inode) return true;
    ::close(descriptor);
    descriptor = -1;
    return false;
}

bool is_encoded_name_byte(unsigned char byte) {
    return is_plain_name_byte(byte) || byte == '%';
}

DWORD object_file_name(const std::string& name, std::string& file_name, std::string* full_name) {
    static const char hex[] = "0123456789ABCDEF";
    if (object_name_length(name) > longest_object_name) return ERROR_FILENAME_EXCED_RANGE;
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
    if (full_name != nullptr) *full_name = encoded;
    if (encoded.size() <= longest_object_file_name) {
        file_name = std::move(encoded);
        return ERROR_SUCCESS;
    }
    const std::string digest = name_digest(name);
    std::size_t kept = longest_object_file_name - 1 - digest.size();
    // A "%XX" triple stays whole.
    if (encoded[kept - 1] == '%')
        kept -= 1;
    else if (encoded[kept - 2] == '%')
        kept -= 2;
    file_name = encoded.substr(0, kept) + "#" + digest;
    return ERROR_SUCCESS;
}

std::size_t object_name_length(std::string_view name) {
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < name.size() && length <= longest_object_name) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The sequence's length by its first byte, and the least character of that length.
        std::size_t size = 1;
        std::uint32_t least = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            size = 2;
            least = 0x80;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            size = 3;
            least = 0x800;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            size = 4;
            least = 0x10000;
        }
        std::uint32_t character = size == 1 ? byte : byte & (0x3F >> (size - 1));
        bool valid = i + size <= name.size();
        for (std::size_t k = 1; valid && k < size; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3F);
        }
        valid = valid && character >= least && character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF);
        if (!valid) size = 1;  // a byte that starts no character stands for one, as a code page reads it
        length += valid && character >= 0x10000 ? 2 : 1;
        i += size;
    }
    return length;
}

std::string named_object_folder() {
    return object_folder();
}

const char* named_object_access_remedy() {
    return "a renderer or COM client of another account reaches the service's objects when its account joins the "
           "group of the service's object folder and PAL_OBJECT_DIR names that folder";
}

std::string named_object_refusal_remedy() {
    // A file or name in the folder refused for a reason of its own is mended as that reason says,
    // not by joining the group: the account reached the folder.
    const std::string folder_words = "the object folder ";
    const said_refusal* const kept = last_refusal::find();
    const bool said = kept != nullptr && kept->said;
    if (said && kept->what.compare(0, folder_words.size(), folder_words) != 0) {
        std::string what = kept->what;
        const std::string in_folder = " in " + folder_words + object_folder();
        if (what.size() > in_folder.size() &&
            what.compare(what.size() - in_folder.size(), in_folder.size(), in_folder) == 0)
            what.replace(what.size() - in_folder.size(), in_folder.size(), " there");
        return what + " " + kept->reason + ": " + kept->remedy;
    }
    if (said) return kept->remedy;
    const int descriptor = ::open(object_folder().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return errno == EACCES ? unsearchable_remedy : named_object_access_remedy();
    struct stat status;
    const bool seen = ::fstat(descriptor, &status) == 0;
    ::close(descriptor);
    if (!seen) return named_object_access_remedy();
    // A folder refused itself is mended as its refusal says, not by joining its group.
    const refusal refused = check(status, named_folder() != nullptr);
    if (refused.error != ERROR_SUCCESS) return refused.remedy;
    // Nor does joining mend what refuses an account that is in the group already.
    if (status.st_uid == ::geteuid() || is_member_of(status.st_gid))
        return "this account reaches the folder already (it is the folder's, or in its group): an entry there that "
               "it may not open stands in the way; ls -l the folder shows its owner and mode";
    return group_access_remedy(status.st_gid);
}

}  // namespace pal
