// The registry: a tree of keys holding typed values, kept in the registry folder
// ($PAL_REGISTRY_DIR; by default /var/lib/pal/registry for root and
// ~/.local/share/pal/registry for others). A key is a folder, a value one file in it; every
// write replaces the value's file whole (write, fsync, rename), so a reader in this or another
// process sees the old value or the new one, never a part. Key and value names compare without
// regard to ASCII case. The folder is seeded on first use with the values the system reads
// ("Common AppData" under the Shell Folders key of HKEY_LOCAL_MACHINE).
// The functions return a Windows error number (0 on success) and leave the last error alone,
// as Windows does. Any thread; a key handle may be shared between threads.
#pragma once

#include <string>

#include "pal/types.h"

typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;

// The predefined roots. HKEY_CLASSES_ROOT is the key HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE 0x00020019u
#define KEY_ALL_ACCESS 0x000F003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Opens the key `sub_key` below `key` (a backslash-separated path; null or empty opens `key`
// itself anew). 2 when a key of the path is missing, 5 when write access (KEY_SET_VALUE or
// KEY_CREATE_SUB_KEY) is asked for and the key's folder is not writable, 87 for an empty
// part of the path or a null result pointer, 6 for an unknown key handle.
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);

// Opens the key, creating it and every missing key on its path. `disposition`, when not
// null, gets REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. The class, options and security
// attributes are accepted and ignored. Failures as for RegOpenKeyExA; 5 also when a key
// cannot be created because its parent's folder is not writable.
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM desired,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);

// Reads a value (an empty or null name is the key's default value). `type`, when not null,
// gets its type. With `data` null and `size` not null: *size gets the data's size in bytes.
// With `data`: 234 (ERROR_MORE_DATA) and the needed size in *size when *size is too small,
// else the data and its size. 2 for a missing value, 5 when the key was opened without
// KEY_QUERY_VALUE, 1018 when the key was deleted, 87 for data without a size.
// The narrow form gives text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as the UTF-8 bytes
// they were stored as; the wide form gives them as WCHAR elements of UTF-16 code units, and
// sizes count sizeof(WCHAR) per element.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);

// Writes a value of any type number, replacing the one of that name. 5 when the key was
// opened without KEY_SET_VALUE or its folder is not writable, 1018 when the key was deleted,
// 87 for data null with a size above 0. The wide form takes text values as WCHAR elements
// (the size counting sizeof(WCHAR) per element) and stores them as UTF-8.
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, LPCBYTE data, DWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, LPCBYTE data, DWORD size);

// Removes a value. 2 when there is none, 5 without KEY_SET_VALUE or a writable folder.
LONG RegDeleteValueA(HKEY key, LPCSTR value_name);
LONG RegDeleteValueW(HKEY key, LPCWSTR value_name);

// Removes the key `sub_key` below `key` with its values. 2 when it is missing, 5 when it has
// sub-keys or its parent's folder is not writable, 87 for an empty name (a key does not
// delete itself). Handles still open on it then fail with 1018.
LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);

// Removes the key `sub_key` below `key` with every key and value below it. 2 when it is
// missing, 87 for an empty or null name (the form that empties a key in place is not offered).
LONG RegDeleteTreeA(HKEY key, LPCSTR sub_key);

// Closes a key handle; a predefined root is left as it is. 6 for an unknown handle.
LONG RegCloseKey(HKEY key);

namespace pal {

// The registry folder in use: $PAL_REGISTRY_DIR, or the default above.
std::string registry_folder();

// The file that holds a value of a key below a root (whether or not it exists), so a message
// can name it; empty for an unknown root or a name that has no file.
std::string registry_value_file(HKEY root, std::string const& key_path, std::string const& value_name);

// The file whose presence says the registry folder was seeded. Without it, the next use of
// the registry writes the seeded values that are missing again.
std::string registry_seed_marker();

}  // namespace pal
