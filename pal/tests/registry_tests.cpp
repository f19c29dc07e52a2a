/*
 * Tests the registry calls against a private registry folder that registry_fixture makes for each
 * case and names through its `root` and `registry` members. The cases set keys and values through
 * the narrow and wide calls, read them back, and check error codes, buffer sizing, access rights,
 * deletion and handle closing. Several cases also inspect the files the registry leaves on disk:
 * key folders prefixed "k_" with lower-case names, value files prefixed "v_". Writer processes are
 * started from the helper program to check that concurrent replacement of a value is whole. Cases
 * after the suite check the registration lock, the modes of made files and folders under any
 * umask, and the refusal to read parts another account could have written.
 */
#include <boost/test/unit_test.hpp>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pal/folders.h"
#include "pal/registration_lock.h"
#include "pal/windows.h"
#include "support/captured_errors.h"
#include "support/child_process.h"
#include "support/environment_value.h"
#include "support/private_registry_folder.h"

// Passed to posix_spawn so the writer processes run with this process's environment.
extern char** environ;

namespace {

// The key whose "Common AppData" value the first case expects on first use; the umask case opens
// it too, so the seeded files are made under the umask being tested.
const char shell_folders[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// Owns one handle and closes it when the scope ends; copying is deleted so one handle is never
// closed twice. Cases that check what RegCloseKey returns use a plain HKEY instead.
struct key_guard {
    HKEY key = nullptr;
    key_guard() = default;
    key_guard(const key_guard&) = delete;
    key_guard& operator=(const key_guard&) = delete;
    ~key_guard() {
        if (key != nullptr) RegCloseKey(key);
    }
};

// Each case gets its own registry folder under the tag "pal-registry", so no case sees keys
// another case made.
struct registry_fixture : private_registry_folder {
    registry_fixture() : private_registry_folder("pal-registry") {}

    // Creates HKEY_CURRENT_USER\path with every right.
    HKEY create(const char* path) {
        HKEY key = nullptr;
        // REQUIRE ends the case when creation fails, so callers can put the returned handle
        // straight into a key_guard; the caller owns it.
        BOOST_REQUIRE_EQUAL(
            RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
        return key;
    }
};

// Stores data's bytes exactly, sized by the string, so embedded and trailing zero bytes are kept
// and no terminator is added; a terminated REG_SZ needs its zero inside the string.
LONG set(HKEY key, const char* name, DWORD type, const std::string& data) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// The value's type and bytes through the narrow form, asking for the size first.
LONG query(HKEY key, const char* name, DWORD& type, std::string& data) {
    DWORD size = 0;
    type = 0xFFFF;
    // The first call passes no buffer and learns only type and size; an error such as
    // ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED returns here before any buffer exists.
    if (LONG error = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size)) return error;
    // One spare byte keeps the buffer non-empty, so its pointer is not null even for a value of
    // size 0 such as the REG_NONE row; a null pointer would turn the second call into another size
    // query.
    std::vector<BYTE> buffer(size + 1);
    DWORD read_type = 0;
    // size enters as the size from the first call and leaves as the number of bytes written, which
    // is what data keeps.
    if (LONG error = RegQueryValueExA(key, name, nullptr, &read_type, buffer.data(), &size)) return error;
    // The type must be the same on both calls.
    BOOST_CHECK_EQUAL(read_type, type);
    data.assign(reinterpret_cast<const char*>(buffer.data()), size);
    return 0;
}

// Root can write into any folder and change owners, so several cases branch on this.
bool running_as_root() {
    return ::geteuid() == 0;
}

// Walks the whole tree below folder and collects every entry whose file name starts with prefix:
// ".tmp" matches ".tmp1" but not "a.tmp". Used to prove no temporary or deleted entries are left.
std::vector<std::string> entries_starting_with(const std::string& folder, const char* prefix) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().compare(0, std::strlen(prefix), prefix) == 0)
            found.push_back(entry.path().string());
    return found;
}

}  // namespace

// Every case up to the suite end gets a fresh registry_fixture.
BOOST_FIXTURE_TEST_SUITE(registry, registry_fixture)

BOOST_AUTO_TEST_CASE(first_use_seeds_common_app_data) {
    key_guard folders;
    // Nothing is set up before this open: the key and its value must exist from first use alone.
    BOOST_REQUIRE_EQUAL(RegOpenKeyExA(HKEY_LOCAL_MACHINE, shell_folders, 0, KEY_READ, &folders.key), 0);
    DWORD type = 0;
    std::string data;
    BOOST_REQUIRE_EQUAL(query(folders.key, "Common AppData", type, data), 0);
    BOOST_CHECK_EQUAL(type, REG_SZ);
    // Root gets "/var/lib"; any other account gets HOME followed by "/.local/share".
    const std::string expected =
        running_as_root() ? std::string("/var/lib") : std::string(std::getenv("HOME")) + "/.local/share";
    // The stored REG_SZ includes its terminating zero, so "/var/lib" is expected as 9 bytes.
    BOOST_CHECK_EQUAL(data, std::string(expected.c_str(), expected.size() + 1));

    // A value the machine's owner changed stays changed.
    key_guard writable;
    BOOST_REQUIRE_EQUAL(RegOpenKeyExA(HKEY_LOCAL_MACHINE, shell_folders, 0, KEY_ALL_ACCESS, &writable.key), 0);
    // Nine characters plus the zero give the 10 bytes written.
    BOOST_REQUIRE_EQUAL(set(writable.key, "Common AppData", REG_SZ, std::string("/srv/data", 10)), 0);
    key_guard again;
    BOOST_REQUIRE_EQUAL(RegOpenKeyExA(HKEY_LOCAL_MACHINE, shell_folders, 0, KEY_READ, &again.key), 0);
    // A fresh open must not seed the value again over the one just written.
    BOOST_REQUIRE_EQUAL(query(again.key, "Common AppData", type, data), 0);
    BOOST_CHECK_EQUAL(data, std::string("/srv/data", 10));
}

BOOST_AUTO_TEST_CASE(every_value_type_round_trips) {
    key_guard key;
    key.key = create("Software\\Dolvu\\Types");
    // Covers every type, a REG_SZ without terminator (read back as 3 bytes, nothing added), an
    // empty value, the default value under the empty name, and a value of 200000 bytes.
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } rows[] = {
        {"text", REG_SZ, std::string("C:\\ProgramData\0", 16)},
        {"text without terminator", REG_SZ, "abc"},
        {"expandable", REG_EXPAND_SZ, std::string("%HOME%/x\0", 9)},
        {"bytes", REG_BINARY, std::string("\0\1\2\377\0", 5)},
        {"number", REG_DWORD, std::string("\1\0\0\0", 4)},
        {"big-endian number", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\1", 4)},
        {"texts", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"nothing", REG_NONE, ""},
        {"link", REG_LINK, "target"},
        {"quad", REG_QWORD, std::string("\1\0\0\0\0\0\0\0", 8)},
        {"", REG_SZ, std::string("default\0", 8)},
        {"large", REG_BINARY, std::string(200000, 'x')},
    };
    // All values are written before any is read, so each read also shows later writes left earlier
    // values alone.
    for (const auto& row : rows) BOOST_REQUIRE_EQUAL(set(key.key, row.name, row.type, row.data), 0);
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            DWORD type = 0;
            std::string data;
            BOOST_REQUIRE_EQUAL(query(key.key, row.name, type, data), 0);
            BOOST_CHECK_EQUAL(type, row.type);
            BOOST_CHECK(data == row.data);
        }
    }
    // A null name is the default value too; a value may be replaced by one of another type.
    DWORD type = 0;
    std::string data;
    // A null name reads the value written under "".
    BOOST_REQUIRE_EQUAL(query(key.key, nullptr, type, data), 0);
    BOOST_CHECK_EQUAL(data, std::string("default\0", 8));
    // "number" was REG_DWORD; it now reads back as REG_SZ with the new bytes.
    BOOST_REQUIRE_EQUAL(set(key.key, "number", REG_SZ, "now text"), 0);
    BOOST_REQUIRE_EQUAL(query(key.key, "number", type, data), 0);
    BOOST_CHECK_EQUAL(type, REG_SZ);
    BOOST_CHECK_EQUAL(data, "now text");
}

BOOST_AUTO_TEST_CASE(the_wide_form_gives_text_as_utf16_elements) {
    key_guard key;
    // The key name holds non-ASCII letters, to be matched later through the narrow form.
    BOOST_REQUIRE_EQUAL(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Gr\u00fc\u00dfe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &key.key, nullptr),
                        0);
    const WCHAR text[] = {L'S', 0x00FC, 0xD83D, 0xDE00, 0};  // "Sü" and U+1F600 as a surrogate pair
    // sizeof text is 10 bytes: four UTF-16 elements and the terminating zero.
    BOOST_REQUIRE_EQUAL(RegSetValueExW(key.key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
                        0);
    // 0x2a in the first byte is 42 read as a little-endian DWORD.
    const std::string number("\x2a\0\0\0", 4);
    BOOST_REQUIRE_EQUAL(
        RegSetValueExW(key.key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(number.data()), 4), 0);

    // Stored as UTF-8: the narrow form reads the bytes.
    DWORD type = 0;
    std::string data;
    // "NAME" finds "Name": value names compare without regard to ASCII case.
    BOOST_REQUIRE_EQUAL(query(key.key, "NAME", type, data), 0);
    // Eight bytes: "S" is 1, "ü" is 2, U+1F600 is 4, and the terminator is 1.
    BOOST_CHECK_EQUAL(data, std::string("S\xc3\xbc\xf0\x9f\x98\x80", 8));

    DWORD size = 0;
    // The wide size is the UTF-16 size, 10 bytes, not the 8 bytes stored.
    BOOST_REQUIRE_EQUAL(RegQueryValueExW(key.key, L"name", nullptr, &type, nullptr, &size), 0);
    BOOST_CHECK_EQUAL(size, sizeof text);
    // Eight elements give 16 bytes, room for the 10 needed.
    WCHAR back[8] = {};
    BOOST_REQUIRE_EQUAL(RegQueryValueExW(key.key, L"name", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), 0);
    BOOST_CHECK_EQUAL(type, REG_SZ);
    BOOST_CHECK(std::memcmp(back, text, sizeof text) == 0);
    // Numbers are not text: both forms give the four bytes.
    DWORD count = 0;
    size = sizeof count;
    // A DWORD is handed back as its four bytes, with no conversion.
    BOOST_REQUIRE_EQUAL(RegQueryValueExW(key.key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size), 0);
    BOOST_CHECK_EQUAL(count, 42u);
    BOOST_CHECK_EQUAL(size, 4u);

    key_guard narrow;
    // Lower-case "software" and upper-case "GR" in UTF-8 find the key made in wide form. The
    // literal is split because "e" is a hex digit and would otherwise join the "\x9f" escape.
    BOOST_CHECK_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER,
                                    "software\\GR\xc3\xbc\xc3\x9f"
                                    "e",
                                    0, KEY_READ, &narrow.key),
                      0);
}

BOOST_AUTO_TEST_CASE(a_small_buffer_gets_more_data_and_the_needed_size) {
    key_guard key;
    key.key = create("Software\\Dolvu");
    // Nine bytes: eight characters and the zero.
    BOOST_REQUIRE_EQUAL(set(key.key, "Path", REG_SZ, std::string("/var/lib\0", 9)), 0);
    const struct {
        DWORD given;
        LONG error;
        DWORD size_after;
    } rows[] = {{0, ERROR_MORE_DATA, 9}, {8, ERROR_MORE_DATA, 9}, {9, 0, 9}, {64, 0, 9}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("buffer of " << row.given) {
            BYTE buffer[64];
            DWORD size = row.given;
            DWORD type = 0;
            BOOST_CHECK_EQUAL(RegQueryValueExA(key.key, "Path", nullptr, &type, buffer, &size), row.error);
            BOOST_CHECK_EQUAL(size, row.size_after);
            BOOST_CHECK_EQUAL(type, REG_SZ);
        }
    }
    BYTE buffer[4];
    // A buffer without a size to go with it is refused.
    BOOST_CHECK_EQUAL(RegQueryValueExA(key.key, "Path", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

BOOST_AUTO_TEST_CASE(missing_keys_and_values_give_file_not_found) {
    key_guard key;
    key.key = create("Software\\Dolvu");
    DWORD type = 0;
    std::string data;
    // A missing value, its deletion and the deletion of a missing sub-key all report
    // ERROR_FILE_NOT_FOUND.
    BOOST_CHECK_EQUAL(query(key.key, "absent", type, data), ERROR_FILE_NOT_FOUND);
    BOOST_CHECK_EQUAL(RegDeleteValueA(key.key, "absent"), ERROR_FILE_NOT_FOUND);
    BOOST_CHECK_EQUAL(RegDeleteKeyA(key.key, "absent"), ERROR_FILE_NOT_FOUND);

    // "SOFTWARE\\dolvu" opens the key made above, since key names ignore ASCII case. Doubled,
    // leading and trailing backslashes are invalid, an empty path opens the root itself, and a
    // handle never given out is ERROR_INVALID_HANDLE.
    const struct {
        HKEY root;
        const char* path;
        LONG error;
    } rows[] = {
        {HKEY_CURRENT_USER, "Software\\Absent", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "Software\\Dolvu\\Absent\\Deeper", ERROR_FILE_NOT_FOUND},
        {HKEY_USERS, "Anything", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "SOFTWARE\\dolvu", 0},
        {HKEY_CURRENT_USER, "Software\\\\Dolvu", ERROR_INVALID_PARAMETER},
        {HKEY_CURRENT_USER, "\\Software", ERROR_INVALID_PARAMETER},
        {HKEY_CURRENT_USER, "Software\\", ERROR_INVALID_PARAMETER},
        {HKEY_CURRENT_USER, "", 0},
        {reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234)), "Software", ERROR_INVALID_HANDLE},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.path) {
            HKEY opened = nullptr;
            BOOST_CHECK_EQUAL(RegOpenKeyExA(row.root, row.path, 0, KEY_READ, &opened), row.error);
            // Only a successful open gives a handle to close.
            if (row.error == 0) {
                BOOST_CHECK(opened != nullptr);
                BOOST_CHECK_EQUAL(RegCloseKey(opened), 0);
            }
        }
    }
    HKEY none = nullptr;
    // Opening without a place for the handle is refused.
    BOOST_CHECK_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Closing a null handle is an invalid handle, unlike closing a root.
    BOOST_CHECK_EQUAL(RegCloseKey(none), ERROR_INVALID_HANDLE);
}

BOOST_AUTO_TEST_CASE(names_never_reach_outside_their_key) {
    key_guard key;
    // "/", ".." and "%2E" are plain characters of key names, so this path names keys under
    // Software and reaches no folder above it.
    key.key = create("Software\\a/b\\..\\%2E");
    BOOST_REQUIRE_EQUAL(set(key.key, "../../../escaped", REG_SZ, "x"), 0);
    BOOST_REQUIRE_EQUAL(set(key.key, "/etc/passwd", REG_SZ, "y"), 0);
    // No file named by the value's path parts appears in the test's folder or the registry's.
    BOOST_CHECK(!std::filesystem::exists(root + "/escaped"));
    BOOST_CHECK(!std::filesystem::exists(registry + "/escaped"));
    DWORD type = 0;
    std::string data;
    // The value is read back by its exact name.
    BOOST_CHECK_EQUAL(query(key.key, "../../../escaped", type, data), 0);
    BOOST_CHECK_EQUAL(data, "x");
    // The key "a/b" is one key, beside no key "a".
    HKEY other = nullptr;
    BOOST_CHECK_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\a", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
    // A value and a sub-key of the same name live side by side.
    key_guard sub;
    BOOST_REQUIRE_EQUAL(RegCreateKeyExA(key.key, "same", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.key, nullptr), 0);
    BOOST_REQUIRE_EQUAL(set(key.key, "same", REG_SZ, "value"), 0);
    BOOST_CHECK_EQUAL(query(key.key, "same", type, data), 0);
}

// Every byte value in a value name: each name is a file of its key's folder and nowhere else,
// names that differ in the case of an ASCII letter are one name (as on Windows), all others
// are distinct.
BOOST_AUTO_TEST_CASE(every_byte_value_of_a_name_stays_in_its_key) {
    key_guard key;
    key.key = create("Software\\bytes");
    // Byte 0 is left out because it would end the name; 255 names are written, each holding its
    // byte's decimal number.
    for (unsigned byte = 1; byte < 256; ++byte) {
        const std::string name = "x" + std::string(1, static_cast<char>(byte)) + "y";
        BOOST_REQUIRE_EQUAL(set(key.key, name.c_str(), REG_SZ, std::to_string(byte)), 0);
    }
    for (unsigned byte = 1; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const std::string name = "x" + std::string(1, static_cast<char>(byte)) + "y";
            DWORD type = 0;
            std::string data;
            BOOST_CHECK_EQUAL(query(key.key, name.c_str(), type, data), 0);
            // An upper-case letter names the value its lower-case letter set later.
            const unsigned last = byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
            BOOST_CHECK_EQUAL(data, std::to_string(last));
        }
    }
    // One file per distinct name, all in the key's folder.
    const std::string folder = registry + "/HKEY_CURRENT_USER/k_software/k_bytes";
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(registry)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        // Only value files directly or below this key's folder are counted; the prefix is the
        // folder plus "/v_".
        if (path.compare(0, folder.size() + 3, folder + "/v_") == 0) {
            // No further slash after the folder's own one means the file sits in the folder
            // itself, not in a sub-folder.
            BOOST_CHECK_EQUAL(path.find('/', folder.size() + 1), std::string::npos);
            ++files;
        }
    }
    // 255 names, with 26 letter pairs sharing a file, give 229 files.
    BOOST_CHECK_EQUAL(files, 255u - 26u);
}

BOOST_AUTO_TEST_CASE(rights_are_checked) {
    key_guard full;
    full.key = create("Software\\Dolvu");
    BOOST_REQUIRE_EQUAL(set(full.key, "v", REG_SZ, "1"), 0);

    key_guard reading;
    BOOST_REQUIRE_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Dolvu", 0, KEY_READ, &reading.key), 0);
    // A KEY_READ handle can neither set nor delete values.
    BOOST_CHECK_EQUAL(set(reading.key, "v", REG_SZ, "2"), ERROR_ACCESS_DENIED);
    BOOST_CHECK_EQUAL(RegDeleteValueA(reading.key, "v"), ERROR_ACCESS_DENIED);
    key_guard setting;
    BOOST_REQUIRE_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Dolvu", 0, KEY_SET_VALUE, &setting.key), 0);
    DWORD type = 0;
    std::string data;
    // A KEY_SET_VALUE handle cannot read.
    BOOST_CHECK_EQUAL(query(setting.key, "v", type, data), ERROR_ACCESS_DENIED);

    if (running_as_root()) return;  // root writes into any folder
    key_guard locked;
    locked.key = create("Software\\Locked");
    const std::string folder = registry + "/HKEY_CURRENT_USER/k_software/k_locked";
    BOOST_REQUIRE(std::filesystem::is_directory(folder));
    // The key's folder loses its write bits; the handle already open with every right is then
    // checked again.
    BOOST_REQUIRE_EQUAL(::chmod(folder.c_str(), 0555), 0);
    HKEY opened = nullptr;
    // Write access is refused at open, and also on the handle opened before the change, for values
    // and for new sub-keys.
    BOOST_CHECK_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Locked", 0, KEY_WRITE, &opened), ERROR_ACCESS_DENIED);
    BOOST_CHECK_EQUAL(set(locked.key, "v", REG_SZ, "1"), ERROR_ACCESS_DENIED);
    BOOST_CHECK_EQUAL(RegCreateKeyExA(locked.key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
                      ERROR_ACCESS_DENIED);
    // Reading still works, as the folder stays readable.
    BOOST_CHECK_EQUAL(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Locked", 0, KEY_READ, &opened), 0);
    RegCloseKey(opened);
    ::chmod(folder.c_str(), 0755);
}

BOOST_AUTO_TEST_CASE(create_reports_whether_the_key_was_new) {
    DWORD disposition = 0;
    key_guard first;
    BOOST_REQUIRE_EQUAL(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &first.key, &disposition),
                        0);
    // The disposition reports a newly made key on the first create.
    BOOST_CHECK_EQUAL(disposition, REG_CREATED_NEW_KEY);
    key_guard second;
    // The same path in another case reopens the existing key.
    BOOST_REQUIRE_EQUAL(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\new\\deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &second.key, &disposition),
                        0);
    BOOST_CHECK_EQUAL(disposition, REG_OPENED_EXISTING_KEY);
    // HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
    key_guard classes;
    BOOST_REQUIRE_EQUAL(RegCreateKeyExA(HKEY_CLASSES_ROOT, "AppID\\quellmar.exe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &classes.key, nullptr),
                        0);
    key_guard machine;
    BOOST_CHECK_EQUAL(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\AppID\\quellmar.exe", 0, KEY_READ, &machine.key), 0);
}

BOOST_AUTO_TEST_CASE(deleting_keys_and_values) {
    key_guard parent;
    parent.key = create("Software\\Dolvu");
    key_guard child;
    child.key = create("Software\\Dolvu\\Child");
    BOOST_REQUIRE_EQUAL(set(child.key, "v", REG_DWORD, std::string("\1\0\0\0", 4)), 0);
    BOOST_REQUIRE_EQUAL(set(parent.key, "w", REG_SZ, "1"), 0);

    // "W" deletes "w": value names ignore ASCII case.
    BOOST_CHECK_EQUAL(RegDeleteValueA(parent.key, "W"), 0);
    DWORD type = 0;
    std::string data;
    BOOST_CHECK_EQUAL(query(parent.key, "w", type, data), ERROR_FILE_NOT_FOUND);

    BOOST_CHECK_EQUAL(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Dolvu"), ERROR_ACCESS_DENIED);  // has a sub-key
    // An empty name is refused rather than deleting the parent itself.
    BOOST_CHECK_EQUAL(RegDeleteKeyA(parent.key, ""), ERROR_INVALID_PARAMETER);
    // "child" deletes "Child", which has no sub-keys, even while the child handle is still open
    // and the key holds a value.
    BOOST_CHECK_EQUAL(RegDeleteKeyA(parent.key, "child"), 0);
    HKEY opened = nullptr;
    BOOST_CHECK_EQUAL(RegOpenKeyExA(parent.key, "Child", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
    // The handle still open on the deleted key fails, also once a new key of the name exists.
    BOOST_CHECK_EQUAL(query(child.key, "v", type, data), static_cast<LONG>(ERROR_KEY_DELETED));
    key_guard remade;
    remade.key = create("Software\\Dolvu\\Child");
    // The old handle stays bound to the deleted key, not to its name, so it cannot write into the
    // new key.
    BOOST_CHECK_EQUAL(set(child.key, "v", REG_SZ, "late"), static_cast<LONG>(ERROR_KEY_DELETED));
    // The remade key starts empty; the old key's value did not come back with the name.
    BOOST_CHECK_EQUAL(query(remade.key, "v", type, data), ERROR_FILE_NOT_FOUND);
    // Deletion leaves no ".deleted" entries anywhere in the registry.
    BOOST_CHECK(entries_starting_with(registry, ".deleted").empty());
}

BOOST_AUTO_TEST_CASE(closing_keys) {
    BOOST_CHECK_EQUAL(RegCloseKey(HKEY_LOCAL_MACHINE), 0);
    // Closing a root twice succeeds both times.
    BOOST_CHECK_EQUAL(RegCloseKey(HKEY_LOCAL_MACHINE), 0);  // a root stays usable
    HKEY key = create("Software");
    BOOST_CHECK_EQUAL(RegCloseKey(key), 0);
    // Closing the same handle a second time fails.
    BOOST_CHECK_EQUAL(RegCloseKey(key), ERROR_INVALID_HANDLE);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A handle of another kind is not accepted as a key.
    BOOST_CHECK_EQUAL(RegCloseKey(reinterpret_cast<HKEY>(event)), ERROR_INVALID_HANDLE);  // not a key
    BOOST_CHECK(CloseHandle(event));
}

// Two processes replace one large value over and over while this one reads it: every read
// finds one writer's value whole, and no temporary file is left behind.
BOOST_AUTO_TEST_CASE(two_processes_never_leave_a_half_written_value) {
    // 256 KiB, so each write is far from a single small file write.
    const std::size_t size = 256 * 1024;
    std::vector<pid_t> writers;
    for (const char* letter : {"a", "b"}) {
        // Each writer sets Blob 60 times to the whole size filled with its own letter;
        // PAL_REGISTRY_HELPER serves as both program path and argv[0].
        std::vector<std::string> arguments{PAL_REGISTRY_HELPER, "Software\\Shared", "Blob", letter, "60",
                                           std::to_string(size)};
        std::vector<char*> argv;
        // posix_spawn takes non-const pointers; these point into arguments, which outlives the
        // spawn.
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        pid_t writer = 0;
        BOOST_REQUIRE(::posix_spawn(&writer, PAL_REGISTRY_HELPER, nullptr, nullptr, argv.data(), environ) == 0);
        writers.push_back(writer);
    }
    // The wait is bounded so a stuck writer ends the case instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::vector<int> statuses(writers.size(), -1);
    std::size_t finished = 0;
    unsigned whole_reads = 0;
    while (finished < writers.size() && std::chrono::steady_clock::now() < deadline) {
        HKEY key = nullptr;
        // The key or value may not exist until a writer makes it, so a failed open or query only
        // leads to another round.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, &key) == 0) {
            DWORD type = 0;
            std::string data;
            if (query(key, "Blob", type, data) == 0) {
                // A read that is whole has the full size and one letter throughout; a short value
                // or a mix of "a" and "b" fails here.
                BOOST_REQUIRE_EQUAL(data.size(), size);
                BOOST_REQUIRE(data.find_first_not_of(data[0]) == std::string::npos);
                ++whole_reads;
            }
            RegCloseKey(key);
        }
        for (std::size_t i = 0; i < writers.size(); ++i) {
            int status = 0;
            // WNOHANG polls without blocking, so reading goes on while writers run; each writer is
            // reaped once.
            if (statuses[i] == -1 && ::waitpid(writers[i], &status, WNOHANG) == writers[i]) {
                // A writer ended by a signal is marked 128 so it cannot pass as 0.
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                ++finished;
            }
        }
    }
    // Any writer still running past the deadline is killed and reaped, so no process outlives the
    // case.
    for (std::size_t i = 0; i < writers.size(); ++i)
        if (statuses[i] == -1) {
            ::kill(writers[i], SIGKILL);
            ::waitpid(writers[i], nullptr, 0);
        }
    BOOST_REQUIRE_MESSAGE(finished == writers.size(), "the writers did not finish in time");
    // The helper exits 0 only when every one of its writes succeeded.
    for (int status : statuses) BOOST_CHECK_EQUAL(status, 0);
    BOOST_TEST_MESSAGE(whole_reads << " whole reads while two processes wrote");
    // Replacement leaves no ".tmp" entries.
    BOOST_CHECK(entries_starting_with(registry, ".tmp").empty());
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_FIXTURE_TEST_CASE(registrations_take_turns_on_an_owner_only_lock, registry_fixture) {
    const std::string lock_file = registry + "/.registration.lock";
    {
        // The first lock, with its default wait, must succeed.
        const pal::registration_lock first;
        BOOST_REQUIRE_EQUAL(first.error(), 0u);
        struct stat status;
        BOOST_REQUIRE_EQUAL(::stat(lock_file.c_str(), &status), 0);
        // The lock file is readable and writable by its owner alone.
        BOOST_CHECK_EQUAL(status.st_mode & 07777, 0600u);
        // A second registration waits while the first holds the lock, and gives up in time.
        const auto start = std::chrono::steady_clock::now();
        // Held by the first lock, a second one with a wait of 100 must give ERROR_TIMEOUT.
        const pal::registration_lock second(100);
        BOOST_CHECK_EQUAL(second.error(), static_cast<DWORD>(ERROR_TIMEOUT));
        // It waited at least the 100 ms given, but not past 3 s.
        BOOST_CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(100));
        BOOST_CHECK(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000));
    }
    // The first lock ended with its scope, so a new one succeeds.
    const pal::registration_lock after(100);
    BOOST_CHECK_EQUAL(after.error(), 0u);
}

BOOST_FIXTURE_TEST_CASE(a_registration_lock_never_follows_a_link, registry_fixture) {
    std::filesystem::create_directories(registry);
    const std::string target = root + "/elsewhere";
    // The lock's path is made a link to a file that does not exist.
    BOOST_REQUIRE_EQUAL(::symlink(target.c_str(), (registry + "/.registration.lock").c_str()), 0);
    const pal::registration_lock lock(100);
    // The link is refused, and the missing target is not created through it.
    BOOST_CHECK_EQUAL(lock.error(), static_cast<DWORD>(ERROR_INVALID_DATA));
    BOOST_CHECK(!std::filesystem::exists(target));
}

// Whatever the umask (000, as a careless shell may have it, or 077), what the registry makes is
// readable by every account and written by its owner alone: folders 0755, value files 0644.
BOOST_FIXTURE_TEST_CASE(the_registry_is_made_with_fixed_modes_whatever_the_umask, registry_fixture) {
    for (const mode_t mask : {0000, 0077}) {
        BOOST_TEST_CONTEXT("umask " << std::oct << mask) {
            // The registry is removed so every file and folder is made anew under this umask.
            std::filesystem::remove_all(registry);
            // The umask is set only around the registry calls and restored before the checks.
            const mode_t saved = ::umask(mask);
            {
                key_guard key;
                key.key = create("Software\\Dolvu\\Modes");
                BOOST_CHECK_EQUAL(set(key.key, "v", REG_SZ, "1"), 0);
                key_guard folders;
                // This open seeds "Common AppData", so those files are made under the umask too.
                BOOST_CHECK_EQUAL(RegOpenKeyExA(HKEY_LOCAL_MACHINE, shell_folders, 0, KEY_READ, &folders.key), 0);
            }
            ::umask(saved);
            struct stat status;
            BOOST_REQUIRE_EQUAL(::stat(registry.c_str(), &status), 0);
            BOOST_CHECK_EQUAL(status.st_mode & 07777, 0755u);
            int folders = 0, files = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(registry)) {
                const std::string path = entry.path().string();
                // lstat judges a link itself rather than what it points to.
                BOOST_REQUIRE_EQUAL(::lstat(path.c_str(), &status), 0);
                const mode_t expected = S_ISDIR(status.st_mode) ? 0755 : 0644;
                ++(S_ISDIR(status.st_mode) ? folders : files);
                BOOST_CHECK_MESSAGE((status.st_mode & 07777) == expected, path << std::oct << " " << status.st_mode);
            }
            // Each key part is a folder: four for the HKEY_CURRENT_USER path and seven for
            // shell_folders' path.
            BOOST_CHECK(folders >= 10);
            BOOST_CHECK(files >= 3);  // the seed marker, "Common AppData" and "v"
        }
    }
}

BOOST_FIXTURE_TEST_CASE(folders_are_made_with_fixed_modes_whatever_the_umask, registry_fixture) {
    const std::string home = root + "/home";
    BOOST_REQUIRE_EQUAL(::mkdir(home.c_str(), 0700), 0);
    // HOME is set to a fresh 0700 folder so "inside the home folder" has a known parent.
    environment_value home_value("HOME", home.c_str());
    const struct {
        const char* name;
        std::string path;
        std::string first_made;
        mode_t mode;
    } rows[] = {
        {"inside the home folder", home + "/.local/share/Dolvu/Ticker Service", home + "/.local", 0700},
        {"elsewhere", root + "/lib/Dolvu/Ticker Service", root + "/lib", 0755},
    };
    for (const auto& row : rows) {
        for (const mode_t mask : {0000, 0077}) {
            BOOST_TEST_CONTEXT(row.name << ", umask " << std::oct << mask) {
                const mode_t saved = ::umask(mask);
                const int made = pal::create_folders(row.path);
                ::umask(saved);
                BOOST_TEST(made == 0);
                // Strips the last part on each round: ".../Dolvu/Ticker Service", then
                // ".../Dolvu", down to first_made, ending once the path is shorter than it.
                for (std::string folder = row.path; folder.size() >= row.first_made.size();
                     folder = folder.substr(0, folder.find_last_of('/'))) {
                    struct stat status;
                    BOOST_TEST_REQUIRE(::lstat(folder.c_str(), &status) == 0, folder);
                    BOOST_TEST((status.st_mode & 07777) == row.mode, folder);
                }
                // Removed so the next umask round makes every folder again.
                std::filesystem::remove_all(row.first_made);
            }
        }
    }
}

// A registry part that an account other than its owner or root could have written (its folder,
// a key's folder, a value file) is not read: whoever changed it could change what a program of
// the registry's owner runs. The refusal says what and why, once.
BOOST_FIXTURE_TEST_CASE(a_registry_another_account_could_write_is_not_read, registry_fixture) {
    {
        key_guard key;
        key.key = create("Software\\Dolvu");
        BOOST_REQUIRE_EQUAL(set(key.key, "v", REG_SZ, "1"), 0);
    }
    const std::string root_key = registry + "/HKEY_CURRENT_USER";
    const std::string key_folder = root_key + "/k_software/k_dolvu";
    const std::string value_file = key_folder + "/v_v";
    const std::string elsewhere = root + "/elsewhere";
    // Holds text the real value never has, so reading it through a link would show as "changed".
    std::ofstream(elsewhere) << "1\nchanged";
    enum class change { mode, owner, link };
    const struct {
        const char* name;
        std::string path;
        change how;
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"the registry folder, for its group", registry, change::mode, 0775, "may be written by its group (mode 0775)"},
        {"a root key's folder, for every account", root_key, change::mode, 0757,
         "may be written by every account (mode 0757)"},
        {"a key's folder, for its group", key_folder, change::mode, 0775, "may be written by its group (mode 0775)"},
        {"a value file, for its group", value_file, change::mode, 0664, "may be written by its group (mode 0664)"},
        {"a value file, for every account", value_file, change::mode, 0646,
         "may be written by every account (mode 0646)"},
        {"a key's folder of another account", key_folder, change::owner, 0, "belongs to another account (uid 65534)"},
        {"a value file of another account", value_file, change::owner, 0, "belongs to another account (uid 65534)"},
        {"a value file that is a link", value_file, change::link, 0, "is a link"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // Giving a file to another account needs root.
            if (row.how == change::owner && !running_as_root()) continue;
            struct stat before;
            // The modes and owner before the change, put back after the row.
            BOOST_REQUIRE_EQUAL(::lstat(row.path.c_str(), &before), 0);
            if (row.how == change::mode) BOOST_REQUIRE_EQUAL(::chmod(row.path.c_str(), row.mode), 0);
            if (row.how == change::owner) BOOST_REQUIRE_EQUAL(::lchown(row.path.c_str(), 65534, 65534), 0);
            const std::string kept = root + "/kept";
            if (row.how == change::link) {
                // The real value file is set aside and a link takes its place.
                BOOST_REQUIRE_EQUAL(::rename(row.path.c_str(), kept.c_str()), 0);
                BOOST_REQUIRE_EQUAL(::symlink(elsewhere.c_str(), row.path.c_str()), 0);
            }
            // Collects the error output, which must hold exactly one refusal message.
            captured_errors errors(root + "/errors.txt");
            LONG outcome = 0;
            // At most two rounds, stopping at the first failure; the row passes only if that
            // failure is ERROR_ACCESS_DENIED.
            for (int round = 0; round < 2 && outcome == 0; ++round) {
                key_guard key;
                outcome = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Dolvu", 0, KEY_READ, &key.key);
                DWORD type = 0;
                std::string data;
                if (outcome == 0) outcome = query(key.key, "v", type, data);
                // The value's data is never taken from what was changed.
                if (outcome == 0) BOOST_TEST(data != "changed");
            }
            const std::string said = errors.text();
            BOOST_TEST(outcome == ERROR_ACCESS_DENIED);
            // The message names the part, the reason and the two ways out.
            BOOST_TEST(said == "Registry refused: " + row.path + " " + row.reason +
                                   "; take the write access of other accounts away (chmod go-w), or set "
                                   "PAL_REGISTRY_DIR to another folder\n",
                       said);
            // The link is removed and the real file put back.
            if (row.how == change::link) {
                ::unlink(row.path.c_str());
                BOOST_REQUIRE_EQUAL(::rename(kept.c_str(), row.path.c_str()), 0);
            }
            ::chmod(row.path.c_str(), before.st_mode & 07777);
            ::lchown(row.path.c_str(), before.st_uid, before.st_gid);
            // With everything restored the key opens again, so a refusal does not last past its
            // cause.
            key_guard key;
            BOOST_TEST(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Dolvu", 0, KEY_READ, &key.key) == 0);
        }
    }
}

// The same rules hold for an account that is not root: it reads root's registry and its own,
// and refuses a part that its group, every account or a third account could have written. The
// reads run as the nobody account, in a second program.
BOOST_FIXTURE_TEST_CASE(another_account_trusts_root_and_itself_alone, registry_fixture) {
    // setpriv can only switch accounts when run as root.
    if (!running_as_root()) {
        BOOST_TEST_MESSAGE("becoming another account needs root; skipped");
        return;
    }
    {
        key_guard key;
        key.key = create("Software\\Dolvu");
        BOOST_REQUIRE_EQUAL(set(key.key, "v", REG_SZ, "1"), 0);
    }
    // The test's folder must be reachable by the nobody account for the reader to get to the
    // registry.
    BOOST_REQUIRE_EQUAL(::chmod(root.c_str(), 0755), 0);
    const std::string key_folder = registry + "/HKEY_CURRENT_USER/k_software/k_dolvu";
    const std::string value_file = key_folder + "/v_v";
    const uid_t nobody = 65534;
    const uid_t third = 1;  // the daemon account
    const struct {
        const char* name;
        uid_t owner;  // of the whole registry
        std::string changed;
        mode_t mode;       // given to `changed`, or 0
        uid_t changed_to;  // the owner given to `changed`, or 0
        int outcome;
    } rows[] = {
        {"root's registry", 0, "", 0, 0, 0},
        {"its own registry", nobody, "", 0, 0, 0},
        {"root's registry folder, for its group", 0, registry, 0775, 0, 5},
        {"its own value file, for its group", nobody, value_file, 0664, 0, 5},
        {"its own key's folder, for every account", nobody, key_folder, 0757, 0, 5},
        {"a key's folder of a third account", nobody, key_folder, 0, third, 5},
        {"a value file of a third account", 0, value_file, 0, third, 5},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // The whole registry is given to the row's owner; the iterator leaves out the registry
            // folder itself, which is changed next.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(registry))
                BOOST_REQUIRE_EQUAL(::lchown(entry.path().c_str(), row.owner, row.owner), 0);
            BOOST_REQUIRE_EQUAL(::lchown(registry.c_str(), row.owner, row.owner), 0);
            struct stat before {};
            // Rows with a changed part alter its mode or give it to the third account before the
            // read.
            if (!row.changed.empty()) {
                BOOST_REQUIRE_EQUAL(::lstat(row.changed.c_str(), &before), 0);
                if (row.mode != 0) BOOST_REQUIRE_EQUAL(::chmod(row.changed.c_str(), row.mode), 0);
                if (row.changed_to != 0)
                    BOOST_REQUIRE_EQUAL(::lchown(row.changed.c_str(), row.changed_to, row.changed_to), 0);
            }
            // The reader runs the helper as uid and gid 65534 with no supplementary groups.
            child_process reader({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  PAL_REGISTRY_HELPER, "read", "Software\\Dolvu", "v"});
            const std::vector<std::string> said = reader.lines();
            // The helper exits with the registry's error, so 5 is ERROR_ACCESS_DENIED.
            BOOST_TEST(reader.exit_status() == row.outcome);
            // "1" was stored without terminator, so the helper writes one byte and one line.
            if (row.outcome == 0) BOOST_TEST(said == std::vector<std::string>{"1"});
            if (!row.changed.empty()) {
                ::chmod(row.changed.c_str(), before.st_mode & 07777);
                ::lchown(row.changed.c_str(), before.st_uid, before.st_gid);
            }
        }
    }
}
