#include "pal/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "errors/errno_mapping.h"
#include "kernel/kernel_object.h"
#include "pal/errors.h"
#include "pal/folders.h"
#include "pal/handles.h"
#include "pal/utf16.h"
#include "base/refusal_once.h"

// Layout of the registry folder: one folder per root ("HKEY_LOCAL_MACHINE", ...); below it a
// key is the folder "k_" + its encoded name and a value the file "v_" + its encoded name,
// holding the type in decimal, a line end and the data. Names are folded to lower case and
// every byte outside [a-z0-9._-] is written as "%" and two hexadecimal digits, so no name
// reaches outside its key and a key never meets a value. Temporary files of writes in progress
// and keys being deleted start with ".", which no encoded name does.

namespace {

const char shell_folders_key[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";
const std::size_t longest_file_name = 250;
const char seed_marker_name[] = ".seeded";

std::atomic<unsigned long> temporary_counter{0};

struct root_entry {
    HKEY key;
    const char* folder;  // below the registry folder
};

const root_entry roots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_LOCAL_MACHINE/k_software/k_classes"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

const root_entry* find_root(HKEY key) {
    for (const root_entry& root : roots)
        if (root.key == key) return &root;
    return nullptr;
}

bool running_as_root() {
    return ::geteuid() == 0;
}

// The machine's shared data folder as the system reads it from "Common AppData".
std::string default_common_app_data() {
    return running_as_root() ? PAL_MACHINE_DATA_DIR : pal::home_folder() + "/.local/share";
}

// A key that a handle names: its folder and the rights it was opened with. The handle keeps
// the folder open, so its inode is not reused while the handle lives and tells a deleted (or
// deleted and re-made) key from the live one.
class registry_key_object : public pal::kernel_object {
public:
    registry_key_object(std::string registry, std::string folder, REGSAM access, int descriptor, dev_t device,
                        ino_t inode)
        : registry(std::move(registry)),
          folder(std::move(folder)),
          access(access),
          descriptor_(descriptor),
          device_(device),
          inode_(inode) {}
    ~registry_key_object() override { ::close(descriptor_); }

    bool alive() const {
        struct stat status;
        return ::stat(folder.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
    }

    const std::string registry;  // the registry folder the key lies in
    const std::string folder;
    const REGSAM access;

private:
    const int descriptor_;
    const dev_t device_;
    const ino_t inode_;
};

bool is_plain_byte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-';
}

// The file name of a key ("k_") or value ("v_") name; 0, or 206 when it would be too long.
LONG encode_name(const std::string& name, char kind, std::string& file_name) {
    static const char digits[] = "0123456789ABCDEF";
    file_name.assign(1, kind);
    file_name += '_';
    for (unsigned char byte : name) {
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
        if (is_plain_byte(byte)) {
            file_name += static_cast<char>(byte);
        } else {
            file_name += '%';
            file_name += digits[byte >> 4];
            file_name += digits[byte & 0x0F];
        }
    }
    return file_name.size() > longest_file_name ? static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE) : 0;
}

// A backslash-separated key path as folder names; 87 for an empty part.
LONG split_key_path(const std::string& path, std::vector<std::string>& folders) {
    folders.clear();
    if (path.empty()) return 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty()) return ERROR_INVALID_PARAMETER;
        std::string folder;
        if (LONG error = encode_name(part, 'k', folder)) return error;
        folders.push_back(folder);
        if (end == std::string::npos) return 0;
        start = end + 1;
    }
}

LONG error_from_errno(int error_number) {
    return static_cast<LONG>(pal::win32_error_from_errno(error_number));
}

bool is_folder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Why a folder or value file of the registry may not be read: an account other than its owner or
// root could have written it (its group or every account may write it, or it is another
// account's), or it is a link, which whoever made it could turn elsewhere. Empty when it may be
// read. Whoever can change the registry can change what the programs that read it run.
std::string distrust(const struct stat& status) {
    char text[96];
    if (S_ISLNK(status.st_mode)) return "is a link";
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        std::snprintf(text, sizeof text, "belongs to another account (uid %u)", static_cast<unsigned>(status.st_uid));
        return text;
    }
    if (status.st_mode & (S_IWGRP | S_IWOTH)) {
        std::snprintf(text, sizeof text, "may be written by %s (mode %04o)",
                      (status.st_mode & S_IWOTH) ? "every account" : "its group",
                      static_cast<unsigned>(status.st_mode & 07777));
        return text;
    }
    return std::string();
}

// 0 when the registry may read the file or folder, else 5, said once on the error stream.
LONG refuse_distrusted(const std::string& path, const struct stat& status) {
    const std::string reason = distrust(status);
    if (reason.empty()) return 0;
    pal::report_once("Registry refused: " + path + " " + reason +
                     "; take the write access of other accounts away (chmod go-w), or set PAL_REGISTRY_DIR to "
                     "another folder\n");
    return ERROR_ACCESS_DENIED;
}

// Checks the registry folder and every folder below it on the way to `path`, and `path` itself
// when it exists. A part that is missing ends the walk: what is missing is the caller's to say.
LONG check_trusted(const std::string& registry, const std::string& path) {
    if (path.compare(0, registry.size(), registry) != 0) return ERROR_ACCESS_DENIED;
    std::size_t end = registry.size();
    for (;;) {
        const std::string part = path.substr(0, end);
        struct stat status;
        if (::lstat(part.c_str(), &status) != 0) return 0;
        if (LONG error = refuse_distrusted(part, status)) return error;
        if (end >= path.size()) return 0;
        end = path.find('/', end + 1);
        if (end == std::string::npos) end = path.size();
    }
}

// Gives a file or folder the registry made its fixed mode, whatever the umask.
void set_fixed_mode(int descriptor, mode_t mode) {
    if (::fchmod(descriptor, mode) != 0) {
        // Then the umask's narrower mode stays, which only takes rights away.
    }
}

// Creates the folder and the missing ones above it (private to the owner in the home folder).
LONG make_folders(const std::string& path) {
    const int failure = pal::create_folders(path);
    return failure == 0 ? 0 : error_from_errno(failure);
}

// Replaces a file whole: the data goes to a new temporary file of the same folder, reaches
// the disk, and is renamed over the old file. 1018 when the folder has gone.
LONG replace_file(const std::string& folder, const std::string& file_name, const std::string& contents) {
    const std::string temporary =
        folder + "/.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1));
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) return errno == ENOENT ? static_cast<LONG>(ERROR_KEY_DELETED) : error_from_errno(errno);
    set_fixed_mode(descriptor, 0644);
    std::size_t written = 0;
    int failure = 0;
    while (written < contents.size()) {
        const ssize_t step = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        written += static_cast<std::size_t>(step);
    }
    if (failure == 0 && ::fsync(descriptor) != 0) failure = errno;
    if (::close(descriptor) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), (folder + "/" + file_name).c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return failure == ENOENT ? static_cast<LONG>(ERROR_KEY_DELETED) : error_from_errno(failure);
    }
    return 0;
}

// Reads a whole value file; 2 when it is missing, 5 when another account could have written it.
LONG read_file(const std::string& path, std::string& contents) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        struct stat status;
        if (errno == ELOOP && ::lstat(path.c_str(), &status) == 0) return refuse_distrusted(path, status);
        return error_from_errno(errno);
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || refuse_distrusted(path, status) != 0) {
        ::close(descriptor);
        return ERROR_ACCESS_DENIED;
    }
    contents.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t step = ::read(descriptor, buffer, sizeof buffer);
        if (step < 0) {
            if (errno == EINTR) continue;
            const int failure = errno;
            ::close(descriptor);
            return error_from_errno(failure);
        }
        if (step == 0) break;
        contents.append(buffer, static_cast<std::size_t>(step));
    }
    ::close(descriptor);
    return 0;
}

LONG write_value(const std::string& folder, const std::string& name, DWORD type, const std::string& data) {
    std::string file_name;
    if (LONG error = encode_name(name, 'v', file_name)) return error;
    return replace_file(folder, file_name, std::to_string(type) + "\n" + data);
}

// A value's type and data; 2 when it is missing, 13 when its file is not a value.
LONG read_value(const std::string& folder, const std::string& name, DWORD& type, std::string& data) {
    std::string file_name;
    if (LONG error = encode_name(name, 'v', file_name)) return error == ERROR_FILENAME_EXCED_RANGE ? 2 : error;
    std::string contents;
    if (LONG error = read_file(folder + "/" + file_name, contents)) return error;
    const std::size_t line_end = contents.find('\n');
    if (line_end == std::string::npos || line_end == 0 || line_end > 10) return ERROR_INVALID_DATA;
    unsigned long long number = 0;
    for (std::size_t i = 0; i < line_end; ++i) {
        if (contents[i] < '0' || contents[i] > '9') return ERROR_INVALID_DATA;
        number = number * 10 + static_cast<unsigned>(contents[i] - '0');
    }
    if (number > 0xFFFFFFFFull) return ERROR_INVALID_DATA;
    type = static_cast<DWORD>(number);
    data = contents.substr(line_end + 1);
    return 0;
}

// Seeds a registry folder on its first use: the values the system reads, where missing.
void seed_once(const std::string& folder) {
    const std::string marker = folder + "/" + seed_marker_name;
    if (::access(marker.c_str(), F_OK) == 0) return;
    if (make_folders(folder) != 0) return;
    std::string key = folder + "/HKEY_LOCAL_MACHINE";
    std::vector<std::string> parts;
    split_key_path(shell_folders_key, parts);
    for (const std::string& part : parts) key += "/" + part;
    if (make_folders(key) != 0) return;
    DWORD type = 0;
    std::string data;
    if (read_value(key, "Common AppData", type, data) == ERROR_FILE_NOT_FOUND) {
        const std::string value = default_common_app_data();
        write_value(key, "Common AppData", REG_SZ, std::string(value.c_str(), value.size() + 1));
    }
    const int descriptor = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor >= 0) {
        set_fixed_mode(descriptor, 0644);
        ::close(descriptor);
    }
}

// The folder and rights of a key handle (a root, or a key opened before).
struct key_view {
    std::string registry;  // the registry folder
    std::string folder;
    REGSAM access = 0;
    std::shared_ptr<registry_key_object> object;  // null for a root
};

LONG resolve(HKEY key, key_view& view) {
    if (const root_entry* root = find_root(key)) {
        const std::string folder = pal::registry_folder();
        seed_once(folder);
        view.registry = folder;
        view.folder = folder + "/" + root->folder;
        view.access = KEY_ALL_ACCESS;
        view.object.reset();
        return 0;
    }
    const DWORD saved = GetLastError();
    view.object = pal::find_object_as<registry_key_object>(key);
    SetLastError(saved);
    if (!view.object) return ERROR_INVALID_HANDLE;
    if (!view.object->alive()) return ERROR_KEY_DELETED;
    view.registry = view.object->registry;
    view.folder = view.object->folder;
    view.access = view.object->access;
    return 0;
}

bool wants_write(REGSAM access) {
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

LONG issue_handle(const std::string& registry, const std::string& folder, REGSAM desired, PHKEY result) {
    if (LONG error = check_trusted(registry, folder)) return error;
    if (wants_write(desired) && ::access(folder.c_str(), W_OK) != 0)
        return errno == EACCES || errno == EROFS ? static_cast<LONG>(ERROR_ACCESS_DENIED) : error_from_errno(errno);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return error_from_errno(errno);
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        const int failure = errno;
        ::close(descriptor);
        return error_from_errno(failure);
    }
    std::shared_ptr<registry_key_object> key;
    try {
        key =
            std::make_shared<registry_key_object>(registry, folder, desired, descriptor, status.st_dev, status.st_ino);
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    try {
        const DWORD saved = GetLastError();
        *result = pal::insert_handle(std::move(key));  // a failure here closes the folder with the key
        SetLastError(saved);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

LONG open_key(HKEY key, const char* sub_key, REGSAM desired, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    key_view view;
    if (LONG error = resolve(key, view)) return error;
    std::vector<std::string> parts;
    if (LONG error = split_key_path(sub_key == nullptr ? std::string() : std::string(sub_key), parts)) return error;
    std::string folder = view.folder;
    for (const std::string& part : parts) {
        folder += "/" + part;
        if (!is_folder(folder)) return ERROR_FILE_NOT_FOUND;
    }
    if (parts.empty() && !is_folder(folder)) return view.object ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    return issue_handle(view.registry, folder, desired, result);
}

LONG create_key(HKEY key, const char* sub_key, REGSAM desired, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    key_view view;
    if (LONG error = resolve(key, view)) return error;
    std::vector<std::string> parts;
    if (LONG error = split_key_path(sub_key == nullptr ? std::string() : std::string(sub_key), parts)) return error;
    if (!view.object) {
        if (LONG error = make_folders(view.folder)) return error;
    } else if (!is_folder(view.folder)) {
        return ERROR_KEY_DELETED;
    }
    std::string folder = view.folder;
    bool created = false;
    for (const std::string& part : parts) {
        folder += "/" + part;
        created = false;
        if (::mkdir(folder.c_str(), 0700) == 0) {
            created = true;
            if (const int failure = pal::set_folder_mode(folder, 0755)) return error_from_errno(failure);
        } else if (errno != EEXIST || !is_folder(folder)) {
            if (errno == ENOENT) return ERROR_KEY_DELETED;
            return error_from_errno(errno == EEXIST ? ENOTDIR : errno);
        }
    }
    if (LONG error = issue_handle(view.registry, folder, desired, result)) return error;
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return 0;
}

bool is_text_type(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The data as the caller's form gives it: bytes for the narrow form, WCHAR elements of
// UTF-16 units for text values in the wide form.
std::string data_for_caller(DWORD type, const std::string& stored, bool wide) {
    if (!wide || !is_text_type(type)) return stored;
    const std::wstring units = pal::utf8_to_utf16(stored);
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(WCHAR));
}

std::string data_from_caller(DWORD type, LPCBYTE data, DWORD size, bool wide) {
    if (size == 0) return std::string();
    if (!wide || !is_text_type(type)) return std::string(reinterpret_cast<const char*>(data), size);
    std::wstring units(size / sizeof(WCHAR), L'\0');
    std::memcpy(&units[0], data, units.size() * sizeof(WCHAR));
    return pal::utf16_to_utf8(units);
}

LONG query_value(HKEY key, const char* name, LPDWORD type, LPBYTE data, LPDWORD size, bool wide) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    key_view view;
    if (LONG error = resolve(key, view)) return error;
    if (!(view.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!view.object)
        if (LONG error = check_trusted(view.registry, view.folder)) return error;
    DWORD stored_type = 0;
    std::string stored;
    if (LONG error =
            read_value(view.folder, name == nullptr ? std::string() : std::string(name), stored_type, stored)) {
        if (error == ERROR_FILE_NOT_FOUND && view.object && !view.object->alive()) return ERROR_KEY_DELETED;
        return error;
    }
    const std::string given = data_for_caller(stored_type, stored, wide);
    if (type != nullptr) *type = stored_type;
    if (size == nullptr) return 0;
    if (data == nullptr) {
        *size = static_cast<DWORD>(given.size());
        return 0;
    }
    if (*size < given.size()) {
        *size = static_cast<DWORD>(given.size());
        return ERROR_MORE_DATA;
    }
    if (!given.empty()) std::memcpy(data, given.data(), given.size());
    *size = static_cast<DWORD>(given.size());
    return 0;
}

LONG set_value(HKEY key, const char* name, DWORD type, LPCBYTE data, DWORD size, bool wide) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    key_view view;
    if (LONG error = resolve(key, view)) return error;
    if (!(view.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!view.object)
        if (LONG error = make_folders(view.folder)) return error;
    try {
        return write_value(view.folder, name == nullptr ? std::string() : std::string(name), type,
                           data_from_caller(type, data, size, wide));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG delete_value(HKEY key, const char* name) {
    key_view view;
    if (LONG error = resolve(key, view)) return error;
    if (!(view.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string file_name;
    if (encode_name(name == nullptr ? std::string() : std::string(name), 'v', file_name) != 0)
        return ERROR_FILE_NOT_FOUND;
    if (::unlink((view.folder + "/" + file_name).c_str()) != 0) {
        if (errno == ENOENT && view.object && !view.object->alive()) return ERROR_KEY_DELETED;
        return error_from_errno(errno);
    }
    return 0;
}

bool has_sub_keys(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return false;
    bool found = false;
    while (struct dirent* entry = ::readdir(directory))
        if (std::strncmp(entry->d_name, "k_", 2) == 0) {
            found = true;
            break;
        }
    ::closedir(directory);
    return found;
}

// Removes the key; with `whole`, also every key below it.
LONG delete_key(HKEY key, const char* sub_key, bool whole) {
    key_view view;
    if (LONG error = resolve(key, view)) return error;
    std::vector<std::string> parts;
    if (LONG error = split_key_path(sub_key == nullptr ? std::string() : std::string(sub_key), parts)) return error;
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    std::string parent = view.folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += "/" + parts[i];
    const std::string folder = parent + "/" + parts.back();
    if (!is_folder(folder)) return ERROR_FILE_NOT_FOUND;
    if (!whole && has_sub_keys(folder)) return ERROR_ACCESS_DENIED;
    // The key leaves its name in one step; its values go afterwards, out of every reader's way.
    const std::string doomed =
        parent + "/.deleted-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1));
    if (::rename(folder.c_str(), doomed.c_str()) != 0) return error_from_errno(errno);
    std::error_code ignored;
    std::filesystem::remove_all(doomed, ignored);
    return 0;
}

const char* or_null(LPCWSTR text, const std::string& converted) {
    return text == nullptr ? nullptr : converted.c_str();
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
    return open_key(key, sub_key, desired, result);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
    const std::string name = pal::utf16_to_utf8_or_empty(sub_key);
    return open_key(key, or_null(sub_key, name), desired, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
    return create_key(key, sub_key, desired, result, disposition);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
    const std::string name = pal::utf16_to_utf8_or_empty(sub_key);
    return create_key(key, or_null(sub_key, name), desired, result, disposition);
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    return query_value(key, value_name, type, data, size, false);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    const std::string name = pal::utf16_to_utf8_or_empty(value_name);
    return query_value(key, or_null(value_name, name), type, data, size, true);
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, LPCBYTE data, DWORD size) {
    return set_value(key, value_name, type, data, size, false);
}

LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, LPCBYTE data, DWORD size) {
    const std::string name = pal::utf16_to_utf8_or_empty(value_name);
    return set_value(key, or_null(value_name, name), type, data, size, true);
}

LONG RegDeleteValueA(HKEY key, LPCSTR value_name) {
    return delete_value(key, value_name);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR value_name) {
    const std::string name = pal::utf16_to_utf8_or_empty(value_name);
    return delete_value(key, or_null(value_name, name));
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
    return delete_key(key, sub_key, false);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
    const std::string name = pal::utf16_to_utf8_or_empty(sub_key);
    return delete_key(key, or_null(sub_key, name), false);
}

LONG RegDeleteTreeA(HKEY key, LPCSTR sub_key) {
    return delete_key(key, sub_key, true);
}

LONG RegCloseKey(HKEY key) {
    if (find_root(key) != nullptr) return 0;
    const DWORD saved = GetLastError();
    const bool closed = pal::find_object_as<registry_key_object>(key) && pal::close_handle(key);
    SetLastError(saved);
    return closed ? 0 : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

namespace pal {

std::string registry_folder() {
    if (const char* folder = std::getenv("PAL_REGISTRY_DIR"))
        if (*folder != '\0') return folder;
    return running_as_root() ? PAL_MACHINE_REGISTRY_DIR : pal::home_folder() + "/.local/share/pal/registry";
}

std::string registry_value_file(HKEY root, std::string const& key_path, std::string const& value_name) {
    const root_entry* entry = find_root(root);
    std::vector<std::string> parts;
    std::string value_file;
    if (entry == nullptr || split_key_path(key_path, parts) != 0 || encode_name(value_name, 'v', value_file) != 0)
        return std::string();
    std::string path = registry_folder() + "/" + entry->folder;
    for (const std::string& part : parts) path += "/" + part;
    return path + "/" + value_file;
}

std::string registry_seed_marker() {
    return registry_folder() + "/" + seed_marker_name;
}

}  // namespace pal
