/*
 * Tests the file helpers: settings files looked up beside the program and then in a sibling
 * folder, how settings lines are split into key and value, whole-file reading with its CRLF
 * handling and errors, and the log folder taken from the "Common AppData" registry value. The
 * fixtures give each test its own settings file name, its own scratch folder, its own registry
 * folder and, for the log-folder cases, its own home folder. Files are written in binary mode so
 * that CR and NUL bytes reach the code exactly as given.
 */
#include <boost/test/unit_test.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <boost/filesystem.hpp>

#include "pal/windows.h"
#include "soul/os/fileutil.hpp"
#include "support/captured_stream.hpp"
#include "support/environment_value.h"
#include "support/executable_path.h"
#include "support/private_folder.h"
#include "support/private_registry_folder.h"

using namespace soul::fileutil;
namespace fs = boost::filesystem;

namespace {

// Settings files of unique names beside the test program and in its "../quorvander" folder
// (made when missing and left, as other tests may use it at the same time), removed afterwards.
struct settings_files {
    fs::path beside_folder = fs::path(executable_path()).parent_path();
    fs::path sibling_folder = beside_folder / "../quorvander";
    // The process id keeps the name apart from other test runs using the same folders at the same
    // time.
    std::string name = "soul-fileutil-" + std::to_string(::getpid()) + ".ini";

    settings_files() {
        boost::system::error_code ignored;
        // The error is ignored because the folder may already exist.
        fs::create_directory(sibling_folder, ignored);
    }
    ~settings_files() {
        // Either file may never have been written, so removal errors are ignored.
        boost::system::error_code ignored;
        fs::remove(beside_folder / name, ignored);
        fs::remove(sibling_folder / name, ignored);
    }
    void put(fs::path const& folder, std::string const& content) const {
        std::ofstream((folder / name).string().c_str(), std::ios::binary) << content;
    }
};

struct scratch_folder : private_folder {
    const fs::path folder{root};
    scratch_folder() : private_folder("soul-fileutil") {}
    std::string put(std::string const& file, std::string const& content) const {
        const std::string path = (folder / file).string();
        std::ofstream(path.c_str(), std::ios::binary) << content;
        return path;
    }
};

// read_file appends to what contents already holds, so a test can pass a starting text and see it
// kept in front.
std::string read(std::string const& path, std::string contents = std::string()) {
    read_file(path, contents);
    return contents;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(settings_are_found_beside_the_program_then_in_quorvander, settings_files) {
    // With neither file present, reading throws and the message names only the file name.
    BOOST_CHECK_THROW(read_ini_file(name, "="), settings_unavailable_error);
    try {
        read_ini_file(name, "=");
    } catch (settings_unavailable_error const& error) {
        BOOST_CHECK_EQUAL(error.what(), "Unable to open ini file '" + name + "'");
    }
    // With no file found, the lookup still returns the path in the sibling folder.
    BOOST_CHECK_EQUAL(find_settings_file(name), beside_folder / "../quorvander" / name);

    put(sibling_folder, "where=sibling\n");
    BOOST_CHECK_EQUAL(read_ini_file(name, "=")["where"], "sibling");
    // Once both files exist, the one beside the program is found first and read.
    put(beside_folder, "where=beside\n");
    BOOST_CHECK_EQUAL(find_settings_file(name), beside_folder / name);
    BOOST_CHECK_EQUAL(read_ini_file(name, "=")["where"], "beside");
}

// Each row is one line rule: the value ends at the next separator, leading separators before the
// key are skipped, a line without a key and value is dropped, the first of two equal keys is kept,
// spaces and '#' are plain characters, and only a CR right before the line end is removed.
BOOST_FIXTURE_TEST_CASE(settings_lines_are_cut_at_the_separator, settings_files) {
    const struct {
        const char* content;
        std::map<std::string, std::string> pairs;
    } rows[] = {
        {"a=b=c\n", {{"a", "b"}}},
        {"k=\n", {{"k", ""}}},
        {"x\n", {}},
        {"=\n", {}},
        {"=k=v\n", {{"k", "v"}}},
        {"==k==v\n", {{"k", "v"}}},
        {"k=first\nk=second\n", {{"k", "first"}}},
        {" purpose = v\n", {{" purpose ", " v"}}},
        {"#c=1\n", {{"#c", "1"}}},
        {"ProductVersion=1.2\r\npurpose=x\r\n", {{"ProductVersion", "1.2"}, {"purpose", "x"}}},
        {"last=no line end", {{"last", "no line end"}}},
        {"cr=in\rthe middle\r\n", {{"cr", "in\rthe middle"}}},
        {"", {}},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.content) {
            put(beside_folder, row.content);
            const std::map<std::string, std::string> pairs = read_ini_file(name, "=");
            BOOST_CHECK(pairs == row.pairs);
        }
    }
    put(beside_folder, "a:b=c\n");
    // The separator argument is a set of characters: with ":=", the ':' cuts the key and the '='
    // cuts the value.
    BOOST_CHECK((read_ini_file(name, ":=") == std::map<std::string, std::string>{{"a", "b"}}));
}

BOOST_FIXTURE_TEST_CASE(whole_files_are_read_with_every_byte, scratch_folder) {
    // An empty file adds nothing, so the starting text is returned unchanged.
    BOOST_CHECK_EQUAL(read(put("empty", ""), "kept"), "kept");
    BOOST_CHECK_EQUAL(read(put("short", "abc"), "kept "), "kept abc");

    std::string large;
    // 10000 bytes are more than one read of the sizes tested below, so the pieces must be joined
    // in order.
    for (int i = 0; i < 10000; ++i) large += static_cast<char>('a' + i % 26);
    BOOST_CHECK(read(put("large", large)) == large);

    const std::string with_nuls("one\0two\0\0three", 14);
    BOOST_CHECK(read(put("nuls", with_nuls)) == with_nuls);
    // 4094 bytes of 'x' put the NUL at index 4094, at a chunk end, where it must not be taken for
    // the end of the data.
    std::string nul_at_chunk_end(4094, 'x');
    nul_at_chunk_end += std::string("\0tail", 5);
    BOOST_CHECK(read(put("nul at chunk end", nul_at_chunk_end)) == nul_at_chunk_end);

    // Only a CR directly followed by LF becomes LF: a lone CR, the first CR of "\r\r\n" and a
    // final CR are kept.
    BOOST_CHECK_EQUAL(read(put("crlf", "a\r\nb\rc\r\r\n\r")), "a\nb\rc\r\n\r");
    // A CR ending one chunk and the LF beginning the next.
    std::string split_line_end(4094, 'y');
    split_line_end += "\r\nz";
    // The CR and LF are read in different pieces and must still become one LF.
    BOOST_CHECK_EQUAL(read(put("split", split_line_end)), std::string(4094, 'y') + "\nz");
}

BOOST_FIXTURE_TEST_CASE(read_failures_name_the_path_and_the_cause, scratch_folder) {
    const std::string missing = (folder / "missing").string();
    try {
        read(missing);
        BOOST_ERROR("no exception");
    } catch (IO_Error const& error) {
        // A path that cannot be opened gives "Could not open:" and the path.
        BOOST_CHECK_EQUAL(error.what(), "Could not open: " + missing);
    }
    const std::string directory = folder.string();
    try {
        read(directory);
        BOOST_ERROR("no exception");
    } catch (IO_Error const& error) {
        // A folder opens but cannot be read, and the message adds the system's error text after
        // the path.
        BOOST_CHECK_EQUAL(error.what(), "Could not read: " + directory + ": Is a directory");
    }
}

namespace {

// Joins a private registry folder, where the registry value is set, and a scratch folder, where
// the log folders are made.
struct log_folder_fixture : private_registry_folder, scratch_folder {
    log_folder_fixture() : private_registry_folder("soul-log-folder") {}

    // Sets (or with a null text removes) "Common AppData".
    void common_app_data(const char* text, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        BOOST_REQUIRE_EQUAL(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
        // The value may already be absent, so the deletion's result is not checked.
        if (text == nullptr)
            RegDeleteValueA(key, "Common AppData");
        else
            BOOST_REQUIRE_EQUAL(RegSetValueExA(key, "Common AppData", 0, type, reinterpret_cast<const BYTE*>(text),
                                               static_cast<DWORD>(std::strlen(text) + 1)),
                                0);
        RegCloseKey(key);
    }
};

}  // namespace

// The service folder is made under the value's folder and found again as it is on the second call.
// An empty company or service name gives the value's folder itself and makes nothing below it. A
// file in the way throws, and an empty, missing or non-text value falls back to the current
// folder.
BOOST_FIXTURE_TEST_CASE(the_log_folder_is_below_common_app_data, log_folder_fixture) {
    common_app_data(folder.string().c_str());
    const internal_path service = get_log_directory("Dolvu", "Ticker Service");
    BOOST_CHECK_EQUAL(service, folder / "Dolvu" / "Ticker Service");
    BOOST_CHECK(fs::is_directory(service));
    BOOST_CHECK_EQUAL(get_log_directory("Dolvu", "Ticker Service"), service);  // found as it is

    for (const auto& names : {std::make_pair("", "Ticker Service"), std::make_pair("Other", "")}) {
        BOOST_CHECK_EQUAL(get_log_directory(names.first, names.second), folder);
    }
    BOOST_CHECK(!fs::exists(folder / "Other"));

    put("Taken", "a file where a folder should go");
    BOOST_CHECK_THROW(get_log_directory("Taken", "Ticker Service"), fs::filesystem_error);

    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        common_app_data(text);
        BOOST_CHECK_EQUAL(get_log_directory("Dolvu", "Ticker Service"), fs::current_path());
    }
    common_app_data("\1\0\0\0", REG_DWORD);
    BOOST_CHECK_EQUAL(get_log_directory("Dolvu", "Ticker Service"), fs::current_path());
}

namespace {

const char shell_folders[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// A private home without ".local" and a private registry whose "Common AppData" names the
// usual folder in that home.
struct fresh_home_fixture : log_folder_fixture {
    const fs::path home = folder / "home";
    // HOME points at the private home, so "inside the home" is judged against this folder.
    environment_value home_variable{"HOME", home.string().c_str()};
    const fs::path share = home / ".local/share";
    const fs::path service_folder = share / "Dolvu/Ticker Service";

    fresh_home_fixture() {
        fs::create_directory(home);
        // The value names a folder in the home that does not exist yet, so every folder from
        // ".local" down must be made.
        common_app_data(share.string().c_str());
    }

    // Only the permission bits are compared, not the file type bits.
    static fs::perms mode_of(fs::path const& path) { return fs::status(path).permissions() & fs::all_all; }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(missing_folders_above_the_log_folder_are_made_private_in_the_home, fresh_home_fixture) {
    BOOST_CHECK_EQUAL(get_log_directory("Dolvu", "Ticker Service"), service_folder);
    // Each folder made inside the home, including ".local" and ".local/share", must be readable
    // and writable by the owner alone.
    for (const fs::path& made : {home / ".local", home / ".local/share", home / ".local/share/Dolvu", service_folder})
        BOOST_CHECK_MESSAGE(mode_of(made) == fs::owner_all, made << " has the mode " << std::oct << mode_of(made));

    // Outside the home the folders get the process's default mode.
    const fs::path elsewhere = folder / "data/deep";
    common_app_data(elsewhere.string().c_str());
    // Setting the mask to 0 returns the current one, which is then put back at once, so the mask
    // is read without being changed.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    BOOST_CHECK_EQUAL(get_log_directory("Dolvu", "Ticker Service"), elsewhere / "Dolvu" / "Ticker Service");
    for (const fs::path& made : {folder / "data", elsewhere, elsewhere / "Dolvu/Ticker Service"})
        BOOST_CHECK_EQUAL(mode_of(made), static_cast<fs::perms>(0777 & ~mask));
}

BOOST_FIXTURE_TEST_CASE(a_common_app_data_that_gives_no_folder_is_reported_with_how_to_mend_it, fresh_home_fixture) {
    // The file that holds this one registry value and the marker file are both taken from pal; the
    // rows damage the value file to give each kind of bad value.
    const std::string value_file = pal::registry_value_file(HKEY_LOCAL_MACHINE, shell_folders, "Common AppData");
    const std::string marker = pal::registry_seed_marker();
    BOOST_REQUIRE(fs::exists(value_file));
    BOOST_REQUIRE(fs::exists(marker));
    const struct {
        const char* name;
        std::string contents;  // of the value's file; "-" for no file
        const char* problem;
    } rows[] = {
        {"truncated to nothing", "", "cannot be read: (0x0000000d) "},
        {"cut in its type line", "1", "cannot be read: (0x0000000d) "},
        {"a type that is no number", "x1\n/somewhere", "cannot be read: (0x0000000d) "},
        {"text cut to nothing", "1\n", "holds no folder"},
        {"a number", std::string("4\n\1\0\0\0", 6), "is not text (its type is 4)"},
        {"missing", "-", "is missing"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            fs::remove(value_file);
            if (row.contents != "-") std::ofstream(value_file, std::ios::binary) << row.contents;
            fs::path found;
            {
                captured_stream err(std::cerr);
                found = get_log_directory("Dolvu", "Ticker Service");
                const std::string text = err.text();
                // What is wrong, where, what happens instead and how to mend it, on one line.
                for (const std::string& part :
                     {std::string("\"Common AppData\" of HKEY_LOCAL_MACHINE\\") + shell_folders,
                      "in the registry folder " + registry + " " + row.problem,
                      "Log files go to the current folder, " + fs::current_path().string() + ".",
                      "delete its file " + value_file + " (when it is there) and the file " + marker + ":"})
                    BOOST_TEST(text.find(part) != std::string::npos, "missing: " << part << "\nin: " << text);
                // The whole message must be one line, ending with the only line end.
                BOOST_TEST(text.find('\n') == text.size() - 1, text);
            }
            BOOST_TEST(found == fs::current_path());

            // Done as the message says, the next use finds the default again, without a word.
            fs::remove(value_file);
            fs::remove(marker);
            captured_stream err(std::cerr);
            // After the two files are removed as the message says, the default comes back:
            // "/var/lib" when running as root, otherwise the share folder in the home.
            BOOST_TEST(get_log_directory("", "") == (::geteuid() == 0 ? fs::path("/var/lib") : share));
            BOOST_TEST(err.text() == "");
            // The value is set again so that the next row starts from a value file that exists.
            common_app_data(share.string().c_str());
        }
    }
}
