// Registry access: keys opened by a full path written as text (a root name such as
// "HKEY_LOCAL_MACHINE", a backslash and the path below it) and values read as typed value
// objects. Failures are reported as the Windows error form on std::cerr and an empty result,
// never as exceptions. A key owns its handle; any thread may use a key, one at a time.
#pragma once

#include <list>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "pal/windows.h"

namespace soul {
namespace osutil {
namespace win32 {

// A value as read; callers tell the type by a dynamic cast to the class they expect.
class registry_value {
public:
    virtual ~registry_value();
};

// REG_SZ (up to its first NUL), and REG_EXPAND_SZ (see registry_key::query_value).
class registry_string_value : public registry_value {
public:
    explicit registry_string_value(std::string text) : text(std::move(text)) {}
    const std::string text;
};

// REG_DWORD, and REG_DWORD_BIG_ENDIAN with its bytes reversed.
class registry_dword_value : public registry_value {
public:
    explicit registry_dword_value(DWORD number) : number(number) {}
    const DWORD number;
};

// REG_BINARY: the value's bytes, shared.
class registry_binary_value : public registry_value {
public:
    explicit registry_binary_value(boost::shared_ptr<std::vector<BYTE>> bytes) : bytes(std::move(bytes)) {}
    const boost::shared_ptr<std::vector<BYTE>> bytes;
};

// REG_MULTI_SZ: the texts in order.
class registry_string_array_value : public registry_value {
public:
    explicit registry_string_array_value(std::list<std::string> texts) : texts(std::move(texts)) {}
    const std::list<std::string> texts;
};

// A missing or unreadable value, or one of any other type.
class registry_null_value : public registry_value {};

class registry_key : private boost::noncopyable {
public:
    // Takes over the handle (a predefined root is never closed).
    registry_key(HKEY key, std::string name);
    ~registry_key();

    // The key `name` below this one, for reading (KEY_READ), or reading and writing
    // (KEY_READ | KEY_WRITE) with `write`; both already let sub-keys be listed, so
    // `enumerate` adds nothing. Empty, with the error form on std::cerr, on failure.
    boost::shared_ptr<registry_key> open_subkey(std::string const& name, bool write, bool enumerate) const;

    // The value `name`; never empty and never throws: problems give a registry_null_value.
    // A REG_EXPAND_SZ value's text is taken as the name of an environment variable, whose
    // value (of at most 259 characters; empty when longer or unset) becomes the text.
    boost::shared_ptr<registry_value> query_value(std::string const& name) const;

    HKEY handle() const { return key_; }
    std::string const& name() const { return name_; }

private:
    HKEY key_;
    std::string name_;
};

struct registry_root {
    HKEY key;               // null when the root name is none of the four
    std::string root_name;  // the text before the first backslash (the whole path without one)
    std::string rest;       // the text after it
};

// Splits a path at its first backslash; the root name is compared exactly (case matters)
// with "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" and "HKEY_USERS".
registry_root split_registry_root(std::string const& path);

// Opens a key by its full path. A path without a backslash opens the root it names. An
// unknown root is refused as a missing key is: the error form of 2 on std::cerr and an
// empty result.
boost::shared_ptr<registry_key> open_registry_key(std::string const& path, bool write, bool enumerate);

}  // namespace win32
}  // namespace osutil
}  // namespace soul
