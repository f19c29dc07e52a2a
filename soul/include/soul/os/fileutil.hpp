// Settings files beside the program (or in the sibling folder "../quorvander"), read as key and
// value pairs; whole files read into memory; the folder where log files go, under the machine's
// common application-data folder. Text files are read with a CR before a LF dropped. Stateless;
// any thread.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include <boost/filesystem/path.hpp>

namespace soul {
namespace fileutil {

// The path type of these functions; narrow texts are UTF-8.
typedef boost::filesystem::path internal_path;

class IO_Error : public std::runtime_error {
public:
    explicit IO_Error(std::string const& message) : std::runtime_error(message) {}
};

class settings_unavailable_error : public std::runtime_error {
public:
    explicit settings_unavailable_error(std::string const& message) : std::runtime_error(message) {}
};

// The program's folder / name when that exists, else the program's folder / "../quorvander" /
// name (not checked). std::runtime_error "Couldn't get executable path" when the program's own
// path cannot be read whole.
internal_path find_settings_file(internal_path const& name);

// The pairs of the settings file found for `file`: a line counts when it holds "="; it is cut
// at every separator character, empty pieces dropped; the first piece is the key, the second
// the value (empty when there is none). The first line that defines a key wins.
// settings_unavailable_error "Unable to open ini file '<file>'" when it cannot be opened.
std::map<std::string, std::string> read_ini_file(std::string file, std::string separator);

// Appends every byte of the file at `path` to `contents` (NUL bytes included), with a CR
// before a LF dropped. IO_Error "Could not open: <path>" when it cannot be opened, and
// "Could not read: <path>: <cause>" when reading fails.
void read_file(std::string const& path, std::string& contents);

// The log folder: the "Common AppData" folder from the registry's Shell Folders key, with the
// sub-folders `first` / `second` when both names are given; the folder and every missing one
// above it are made (private to the owner inside the home folder). The current working
// directory when the value is empty, missing, unreadable or not text, which is then said on
// std::cerr with the value's file and how to mend it. Failures to make a folder leave as
// boost::filesystem::filesystem_error.
internal_path get_log_directory(std::string first, std::string second);

}  // namespace fileutil
}  // namespace soul
