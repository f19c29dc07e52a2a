/*
 * Checks the registry layer against a private registry folder that the fixture provides. The store
 * helper writes values with raw RegCreateKeyExA and RegSetValueExA calls. open_registry_key and
 * query_value then read them back as shared registry_value objects, and the dynamic type of each
 * object shows its kind: string, dword, string array, binary or null. Other cases check how paths
 * split into a root and the rest, what errors print to std::cerr, refusal of write access to a
 * folder that is not writable, and that a key closes its handle.
 */
#include <boost/test/unit_test.hpp>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <list>
#include <sstream>
#include <string>

#include "soul/os/registry.hpp"
#include "support/captured_stream.hpp"
#include "support/private_registry_folder.h"

using namespace soul::osutil::win32;

namespace {

// A read-only key under the local-machine root that paths_and_roots expects to open and to hold a
// non-empty Common AppData string.
const char shell_folders[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

struct registry_fixture : private_registry_folder {
    registry_fixture() : private_registry_folder("soul-registry") {}

    // Stores a value under HKEY_CURRENT_USER\Software\Dolvu through the platform layer.
    void store(const char* name, DWORD type, const std::string& data) {
        HKEY key = nullptr;
        // Creates the key if it is absent, or opens it, with full access; a non-zero result ends
        // the test case at once through BOOST_REQUIRE.
        BOOST_REQUIRE_EQUAL(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Dolvu", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &key, nullptr),
                            0);
        // The byte count is data.size(), so embedded NULs and missing terminators reach the
        // registry exactly as the test strings spell them.
        BOOST_REQUIRE_EQUAL(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                           static_cast<DWORD>(data.size())),
                            0);
        RegCloseKey(key);
    }
};

std::string text_of(boost::shared_ptr<registry_value> const& value) {
    // A value of any other kind gives a null cast, which fails the test case here instead of being
    // dereferenced.
    auto text = boost::dynamic_pointer_cast<registry_string_value>(value);
    BOOST_REQUIRE(text);
    return text->text;
}

}  // namespace

BOOST_FIXTURE_TEST_SUITE(registry_access, registry_fixture)

BOOST_AUTO_TEST_CASE(values_come_back_as_typed_objects) {
    ::setenv("SOUL_REGISTRY_TEST", "expanded", 1);
    ::unsetenv("SOUL_REGISTRY_UNSET");
    ::setenv("SOUL_REGISTRY_LONG", std::string(300, 'x').c_str(), 1);
    // Eight bytes with a NUL after abc: the reading stops at the first NUL and gives abc.
    store("text", REG_SZ, std::string("abc\0junk", 8));
    store("text without terminator", REG_SZ, "abc");
    store("empty text", REG_SZ, "");
    store("empty expandable", REG_EXPAND_SZ, "");
    // 19 bytes, the 18-character variable name plus a NUL; the expected reading is the value set
    // by setenv above, not the stored name.
    store("expandable", REG_EXPAND_SZ, std::string("SOUL_REGISTRY_TEST\0", 19));
    store("expandable unset", REG_EXPAND_SZ, "SOUL_REGISTRY_UNSET");
    // The variable holds 300 characters, and the test expects that expansion to read as empty.
    store("expandable too long", REG_EXPAND_SZ, "SOUL_REGISTRY_LONG");
    store("number", REG_DWORD, std::string("\1\0\0\0", 4));
    // The same four bytes read big-endian give 0x01000000, which is 16777216, instead of 1.
    store("big-endian number", REG_DWORD_BIG_ENDIAN, std::string("\1\0\0\0", 4));
    // A DWORD must be exactly four bytes: the 2-byte and 5-byte values are expected to come back
    // as registry_null_value.
    store("short number", REG_DWORD, std::string("\1\0", 2));
    store("long number", REG_DWORD, std::string("\1\0\0\0\0", 5));
    // Reading rules for arrays: a\0b\0\0 and a\0b without terminators both give {a, b}, two NULs
    // give one empty string, and no bytes give an empty list.
    store("texts", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    store("texts without end", REG_MULTI_SZ, std::string("a\0b", 3));
    store("texts with empty first", REG_MULTI_SZ, std::string("\0\0", 2));
    store("no texts", REG_MULTI_SZ, "");
    store("bytes", REG_BINARY, std::string("\0\1\377", 3));
    store("nothing", REG_NONE, "x");
    store("link", REG_LINK, "x");
    store("quad", REG_QWORD, std::string(8, '\0'));

    // The first flag asks for write access, as the read-only folder case shows; this open is
    // read-only.
    auto key = open_registry_key("HKEY_CURRENT_USER\\Software\\Dolvu", false, false);
    BOOST_REQUIRE(key);
    BOOST_CHECK_EQUAL(text_of(key->query_value("text")), "abc");
    // The name is looked up in upper case, so value names match without regard to case.
    BOOST_CHECK_EQUAL(text_of(key->query_value("TEXT WITHOUT TERMINATOR")), "abc");
    BOOST_CHECK_EQUAL(text_of(key->query_value("expandable")), "expanded");
    BOOST_CHECK_EQUAL(text_of(key->query_value("expandable unset")), "");
    BOOST_CHECK_EQUAL(text_of(key->query_value("expandable too long")), "");
    BOOST_CHECK_EQUAL(text_of(key->query_value("empty text")), "");
    BOOST_CHECK_EQUAL(text_of(key->query_value("empty expandable")), "");

    const struct {
        const char* name;
        DWORD number;
    } numbers[] = {{"number", 1}, {"big-endian number", 16777216}};
    for (const auto& row : numbers) {
        auto number = boost::dynamic_pointer_cast<registry_dword_value>(key->query_value(row.name));
        BOOST_REQUIRE_MESSAGE(number, row.name);
        BOOST_CHECK_EQUAL(number->number, row.number);
    }
    const struct {
        const char* name;
        std::list<std::string> texts;
    } arrays[] = {
        {"texts", {"a", "b"}}, {"texts without end", {"a", "b"}}, {"texts with empty first", {""}}, {"no texts", {}}};
    for (const auto& row : arrays) {
        auto texts = boost::dynamic_pointer_cast<registry_string_array_value>(key->query_value(row.name));
        BOOST_REQUIRE_MESSAGE(texts, row.name);
        BOOST_CHECK_EQUAL_COLLECTIONS(texts->texts.begin(), texts->texts.end(), row.texts.begin(), row.texts.end());
    }
    auto bytes = boost::dynamic_pointer_cast<registry_binary_value>(key->query_value("bytes"));
    BOOST_REQUIRE(bytes);
    BOOST_CHECK(*bytes->bytes == std::vector<BYTE>({0, 1, 255}));

    // Unsupported types, DWORDs of the wrong size and an absent name all come back as a
    // registry_null_value, never as a null pointer.
    for (const char* name : {"nothing", "link", "quad", "short number", "long number", "missing"}) {
        BOOST_TEST_CONTEXT(name) {
            BOOST_CHECK(boost::dynamic_pointer_cast<registry_null_value>(key->query_value(name)));
        }
    }
    ::unsetenv("SOUL_REGISTRY_TEST");
    ::unsetenv("SOUL_REGISTRY_LONG");
}

BOOST_AUTO_TEST_CASE(paths_and_roots) {
    const struct {
        const char* path;
        HKEY root;
        const char* root_name;
        const char* rest;
    } splits[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes", HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "SOFTWARE\\Classes"},
        {"HKEY_CLASSES_ROOT\\AppID", HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "AppID"},
        {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER, "HKEY_CURRENT_USER", ""},
        {"HKEY_USERS", HKEY_USERS, "HKEY_USERS", ""},
        {"hkey_local_machine\\SOFTWARE", nullptr, "hkey_local_machine", "SOFTWARE"},
        {"HKLM\\SOFTWARE", nullptr, "HKLM", "SOFTWARE"},
    };
    for (const auto& row : splits) {
        BOOST_TEST_CONTEXT(row.path) {
            // Only the exact upper-case root names map to a handle. Other spellings give a null
            // root but are still split at the first backslash, and a trailing or absent backslash
            // leaves rest empty.
            const registry_root split = split_registry_root(row.path);
            BOOST_CHECK(split.key == row.root);
            BOOST_CHECK_EQUAL(split.root_name, row.root_name);
            BOOST_CHECK_EQUAL(split.rest, row.rest);
        }
    }

    // The Shell Folders key opens read-only below the local-machine root, seeded on first use.
    {
        // Capturing std::cerr checks that successful opens print nothing.
        captured_stream error(std::cerr);
        auto folders = open_registry_key(shell_folders, false, true);
        BOOST_REQUIRE(folders);
        // name() is the path below the root, without the root name.
        BOOST_CHECK_EQUAL(folders->name(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders");
        BOOST_CHECK(!text_of(folders->query_value("Common AppData")).empty());
        BOOST_CHECK(open_registry_key("HKEY_LOCAL_MACHINE", false, false));
        BOOST_CHECK_EQUAL(error.text(), "");
    }
    const struct {
        const char* path;
        const char* message;
    } refused[] = {
        {"hkey_local_machine\\SOFTWARE", "(0x00000002) The system cannot find the file specified.\r\n"},
        {"HKLM\\SOFTWARE", "(0x00000002) The system cannot find the file specified.\r\n"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent", "(0x00000002) The system cannot find the file specified.\r\n"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Microsoft", "(0x00000057) The parameter is incorrect.\r\n"},
    };
    // Each refused path gives a null key and prints the formatted error to std::cerr; the empty
    // segment made by a doubled backslash is reported as 0x57, not as not found.
    for (const auto& row : refused) {
        BOOST_TEST_CONTEXT(row.path) {
            captured_stream error(std::cerr);
            BOOST_CHECK(!open_registry_key(row.path, false, false));
            BOOST_CHECK_EQUAL(error.text(), row.message);
        }
    }
}

BOOST_AUTO_TEST_CASE(write_access_to_a_folder_that_is_not_writable_is_refused) {
    store("v", REG_SZ, "1");
    if (::geteuid() == 0) return;  // root writes into any folder
    // The on-disk folder behind HKEY_CURRENT_USER\Software\Dolvu inside the fixture's registry
    // folder; mode 0555 takes write permission away from it.
    const std::string folder = registry + "/HKEY_CURRENT_USER/k_software/k_dolvu";
    BOOST_REQUIRE_EQUAL(::chmod(folder.c_str(), 0555), 0);
    captured_stream error(std::cerr);
    // The write open is refused and prints Access is denied, while the read-only open of the same
    // key still succeeds and prints nothing, so exactly one message is expected.
    BOOST_CHECK(!open_registry_key("HKEY_CURRENT_USER\\Software\\Dolvu", true, false));
    BOOST_CHECK(open_registry_key("HKEY_CURRENT_USER\\Software\\Dolvu", false, false));
    ::chmod(folder.c_str(), 0755);
    BOOST_CHECK_EQUAL(error.text(), "(0x00000005) Access is denied.\r\n");
}

BOOST_AUTO_TEST_CASE(a_key_closes_its_handle) {
    store("v", REG_SZ, "1");
    HKEY handle = nullptr;
    {
        auto key = open_registry_key("HKEY_CURRENT_USER\\Software", false, false);
        BOOST_REQUIRE(key);
        auto sub = key->open_subkey("Dolvu", false, false);
        BOOST_REQUIRE(sub);
        // The raw handle outlives the key, so a second close failing with ERROR_INVALID_HANDLE
        // shows that destroying the key closed it.
        handle = sub->handle();
        // A subkey's name is the relative name that was passed to open_subkey.
        BOOST_CHECK_EQUAL(sub->name(), "Dolvu");
        BOOST_CHECK_EQUAL(text_of(sub->query_value("v")), "1");
    }
    BOOST_CHECK_EQUAL(RegCloseKey(handle), ERROR_INVALID_HANDLE);
    { registry_key root(HKEY_CURRENT_USER, "HKEY_CURRENT_USER"); }
    BOOST_CHECK(open_registry_key("HKEY_CURRENT_USER\\Software\\Dolvu", false, false));  // roots stay open
}

BOOST_AUTO_TEST_SUITE_END()
