/*
 * Opens registry keys named by a full path and reads their values into typed value objects. A path
 * is first split into a root name such as HKEY_CURRENT_USER and a rest; the root is looked up in a
 * fixed table and the rest is opened below it. Reading asks once for a value's type and size, then
 * reads its bytes and converts them by type. Every failure ends in an empty key pointer or a null
 * value, and open failures are also written to standard error.
 */
#include "soul/os/registry.hpp"

#include <cstring>
#include <iostream>

#include <boost/make_shared.hpp>

#include "soul/os/win32_error.hpp"

namespace soul {
namespace osutil {
namespace win32 {

namespace {

// Root names are matched exactly and case-sensitively against the text before the first backslash,
// so "hkey_users" finds no root.
const struct {
    const char* name;
    HKEY key;
} root_names[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
};

const DWORD environment_buffer_size = 260;

// The one result for a missing value, a failed read and a type this reader does not handle, so
// callers test one kind of value.
boost::shared_ptr<registry_value> null_value() {
    return boost::make_shared<registry_null_value>();
}

// The text up to its first NUL, or all of it when it holds none.
std::string up_to_nul(std::vector<BYTE> const& data) {
    // An empty vector is handled first, before its data pointer is used.
    if (data.empty()) return std::string();
    const char* text = reinterpret_cast<const char*>(data.data());
    const void* nul = std::memchr(text, 0, data.size());
    return std::string(text, nul ? static_cast<const char*>(nul) - text : data.size());
}

// Each NUL ends one text; the walk stops after a text whose NUL is followed by a second NUL,
// and at the end of the data, where an unterminated last text still counts.
std::list<std::string> split_texts(std::vector<BYTE> const& data) {
    // For bytes "a\0b\0\0c" the walk gives "a" and "b" and stops at the double NUL, never reaching
    // "c"; for "a\0b" it gives "a" and the unterminated "b".
    std::list<std::string> texts;
    const char* p = reinterpret_cast<const char*>(data.data());
    const char* const end = p + data.size();
    while (p < end) {
        const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        if (nul == nullptr) {
            texts.push_back(std::string(p, end));
            break;
        }
        texts.push_back(std::string(p, nul));
        p = nul + 1;
        if (p < end && *p == '\0') break;
    }
    return texts;
}

std::string environment_value(std::string const& name) {
    char buffer[environment_buffer_size] = {};
    const DWORD length = GetEnvironmentVariableA(name.c_str(), buffer, environment_buffer_size);
    // GetEnvironmentVariableA returns 0 for an unset name and, for a value that does not fit, the
    // size it would need, which is at least the buffer size; both cases give an empty text.
    if (length == 0 || length >= environment_buffer_size) return std::string();
    return std::string(buffer, length);
}

}  // namespace

registry_value::~registry_value() = default;

// The key takes the handle over: its destructor closes it, so each handle given here must be owned
// by exactly one registry_key.
registry_key::registry_key(HKEY key, std::string name) : key_(key), name_(std::move(name)) {}

registry_key::~registry_key() {
    RegCloseKey(key_);
}

// The third parameter is unnamed and not used. The new key is named by the subkey text alone, not
// by the whole path.
boost::shared_ptr<registry_key> registry_key::open_subkey(std::string const& name, bool write, bool) const {
    const REGSAM access = write ? (KEY_READ | KEY_WRITE) : KEY_READ;
    HKEY opened = nullptr;
    // Any nonzero status counts as failure; it is printed with its system message and an empty
    // pointer is returned.
    const LONG error = RegOpenKeyExA(key_, name.c_str(), 0, access, &opened);
    if (error != 0) {
        format_win32_error(std::cerr, static_cast<DWORD>(error));
        return boost::shared_ptr<registry_key>();
    }
    return boost::make_shared<registry_key>(opened, name);
}

boost::shared_ptr<registry_value> registry_key::query_value(std::string const& name) const {
    DWORD type = 0;
    DWORD size = 0;
    // The first read passes no buffer and asks only for the type and the size in bytes.
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != 0) return null_value();
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_BINARY:
    case REG_MULTI_SZ: {
        // The buffer is sized from the first read; if the value grew in between, the second read
        // fails and a null value results.
        auto data = boost::make_shared<std::vector<BYTE>>(size);
        if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, data->data(), &size) != 0) return null_value();
        // Trimmed to the byte count the second read reports, since the value may have shrunk
        // meanwhile.
        data->resize(size);
        if (type == REG_SZ) return boost::make_shared<registry_string_value>(up_to_nul(*data));
        if (type == REG_EXPAND_SZ)
            return boost::make_shared<registry_string_value>(environment_value(up_to_nul(*data)));
        if (type == REG_BINARY) return boost::make_shared<registry_binary_value>(data);
        if (type == REG_MULTI_SZ) return boost::make_shared<registry_string_array_value>(split_texts(*data));
        return null_value();  // the value changed its type between the two reads
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        BYTE bytes[4];
        // Exactly four bytes are read; any other stored size gives a null value.
        size = sizeof bytes;
        if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, bytes, &size) != 0 || size != sizeof bytes)
            return null_value();
        // Byte 0 is lowest: bytes 78 56 34 12 (hex) give 0x12345678, while the big-endian branch
        // reads the same bytes as 0x78563412.
        if (type == REG_DWORD)
            return boost::make_shared<registry_dword_value>(DWORD(bytes[0]) | DWORD(bytes[1]) << 8 |
                                                            DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24);
        if (type == REG_DWORD_BIG_ENDIAN)
            return boost::make_shared<registry_dword_value>(DWORD(bytes[3]) | DWORD(bytes[2]) << 8 |
                                                            DWORD(bytes[1]) << 16 | DWORD(bytes[0]) << 24);
        return null_value();
    }
    default: return null_value();
    }
}

// "HKEY_CURRENT_USER\Software\X" gives root name "HKEY_CURRENT_USER" and rest "Software\X". With
// no backslash the whole path stays the root name and the rest is empty; an unknown root leaves
// the key null.
registry_root split_registry_root(std::string const& path) {
    registry_root split{nullptr, path, std::string()};
    const std::string::size_type separator = path.find('\\');
    if (separator != std::string::npos) {
        split.root_name = path.substr(0, separator);
        split.rest = path.substr(separator + 1);
    }
    for (const auto& root : root_names)
        if (split.root_name == root.name) split.key = root.key;
    return split;
}

// An unknown root is reported as ERROR_FILE_NOT_FOUND, the same way a missing subkey would be
// reported.
boost::shared_ptr<registry_key> open_registry_key(std::string const& path, bool write, bool enumerate) {
    const registry_root split = split_registry_root(path);
    if (split.key == nullptr) {
        format_win32_error(std::cerr, ERROR_FILE_NOT_FOUND);
        return boost::shared_ptr<registry_key>();
    }
    // The root wrapper lives only for this call; the returned key holds its own handle from
    // RegOpenKeyExA.
    const registry_key root(split.key, split.root_name);
    return root.open_subkey(split.rest, write, enumerate);
}

}  // namespace win32
}  // namespace osutil
}  // namespace soul
