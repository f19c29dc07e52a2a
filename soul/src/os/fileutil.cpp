/*
 * Finds settings files, reads them and other text files, and chooses the folder for log files.
 * find_settings_file resolves a name against the executable's folder, falling back to a sibling
 * folder. read_ini_file uses it and splits each line with split_pieces. read_file loads a whole
 * file and turns CRLF pairs into LF, even when a pair straddles two reads. get_log_directory takes
 * the common application-data folder from the registry and creates the log folder below it. When
 * the value is unusable it explains why on the error stream and falls back to the current folder.
 */
#include "soul/os/fileutil.hpp"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>

#include <boost/filesystem/operations.hpp>
#include <boost/pointer_cast.hpp>

#include "pal/folders.h"
#include "pal/windows.h"
#include "soul/os/registry.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {
namespace fileutil {

namespace {

const DWORD executable_path_buffer = 1024;
// The key below HKEY_LOCAL_MACHINE that names the common application-data folder.
const char shell_folders_path[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";
const char common_app_data_name[] = "Common AppData";
const std::size_t read_chunk = 4095;

// Cuts the text at every separator character, dropping empty pieces.
void split_pieces(std::string const& line, std::string const& separator, std::string& key, std::string& value,
                  std::size_t& pieces) {
    pieces = 0;
    std::string::size_type start = 0;
    // The separator is a set of characters, not a sequence. With "=": "key==value=x" gives key
    // "key", value "value" and 2 pieces, the rest ignored. "=value" gives key "value" and 1 piece,
    // so the value stays as the caller left it.
    while (pieces < 2) {
        start = line.find_first_not_of(separator, start);
        if (start == std::string::npos) break;
        const std::string::size_type end = line.find_first_of(separator, start);
        (pieces == 0 ? key : value) = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++pieces;
        if (end == std::string::npos) break;
        start = end;
    }
}

// Why "Common AppData" gave no text: missing, unreadable, or of another type.
std::string value_problem(osutil::win32::registry_key const& folders) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no data buffer the query only learns whether the value exists and its type.
    const LONG error = RegQueryValueExA(folders.handle(), common_app_data_name, nullptr, &type, nullptr, &size);
    if (error == ERROR_FILE_NOT_FOUND) return "is missing";
    if (error != 0) {
        std::string reason = osutil::win32::win32_error_message("cannot be read", static_cast<DWORD>(error));
        // System messages end in a line break, which would split the sentence this text is put
        // into.
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
            reason.pop_back();
        return reason;
    }
    // Reached when the value reads without error, so it exists but did not come back as text; the
    // type is shown as its number.
    return "is not text (its type is " + std::to_string(type) + ")";
}

// Without the value, log files go to the current folder. That is said on the error stream, with
// what to do: the registry writes the value anew once its file and the seed marker are gone.
void report_unknown_log_folder(std::string const& problem, internal_path const& here) {
    std::cerr << "The log folder is unknown: the registry value \"" << common_app_data_name
              << "\" of HKEY_LOCAL_MACHINE\\" << shell_folders_path << " in the registry folder "
              << pal::registry_folder() << " " << problem << ". Log files go to the current folder, " << here.string()
              << ". To mend the value, delete its file "
              << pal::registry_value_file(HKEY_LOCAL_MACHINE, shell_folders_path, common_app_data_name)
              << " (when it is there) and the file " << pal::registry_seed_marker()
              << ": the registry then writes its default value again when it is next used." << std::endl;
}

}  // namespace

internal_path find_settings_file(internal_path const& name) {
    char path[executable_path_buffer];
    const DWORD length = GetModuleFileNameA(nullptr, path, executable_path_buffer);
    // A full buffer means the path was cut, and a cut path names another folder.
    if (length == 0 || length >= executable_path_buffer) throw std::runtime_error("Couldn't get executable path");
    const internal_path folder = internal_path(std::string(path, length)).parent_path();
    const internal_path beside = folder / name;
    // The fallback path is returned without checking that it exists; opening it is what fails
    // then.
    if (boost::filesystem::exists(beside)) return beside;
    return folder / "../quorvander" / name;
}

std::map<std::string, std::string> read_ini_file(std::string file, std::string separator) {
    std::ifstream in(find_settings_file(file).string().c_str());
    if (!in.is_open()) throw settings_unavailable_error("Unable to open ini file '" + file + "'");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line needs an '=' whatever the separator is.
        if (line.find('=') == std::string::npos) continue;
        std::string key, value;
        std::size_t pieces = 0;
        split_pieces(line, separator, key, value, pieces);
        // insert keeps the first value of a key; lines made only of separators give no pieces and
        // add nothing.
        if (pieces > 0) values.insert(std::make_pair(key, value));
    }
    return values;
}

void read_file(std::string const& path, std::string& contents) {
    // Binary mode keeps CR bytes as they are, so the loop below decides which ones to drop.
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.is_open()) throw IO_Error("Could not open: " + path);
    char buffer[read_chunk + 1];
    bool pending_cr = false;  // a CR that ended the last chunk, dropped when a LF follows
    for (;;) {
        // Reset so that a cause reported below comes from this read.
        errno = 0;
        in.read(buffer, read_chunk);
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        // A short last read sets both fail and eof, which is the normal end; fail without eof, or
        // bad, is an error.
        if (in.bad() || (in.fail() && !in.eof())) {
            const int cause = errno;
            throw IO_Error("Could not read: " + path + ": " +
                           (cause != 0 ? std::generic_category().message(cause) : std::string("read failed")));
        }
        std::string chunk;
        chunk.reserve(got + 1);
        for (std::size_t i = 0; i < got; ++i) {
            // Trace: a chunk ending "a\r" sets pending_cr, and a next chunk starting "\nb" adds no
            // CR, giving "a\nb". A lone CR, as in "a\rb", is put back before the 'b'.
            if (pending_cr && buffer[i] != '\n') chunk += '\r';
            pending_cr = buffer[i] == '\r';
            if (!pending_cr) chunk += buffer[i];
        }
        contents += chunk;
        // A file whose size is a whole multiple of read_chunk needs one more read, which gets 0
        // bytes.
        if (got < read_chunk) break;
    }
    // A CR at the very end has no LF after it, so it is kept.
    if (pending_cr) contents += '\r';
}

internal_path get_log_directory(std::string first, std::string second) {
    std::string common;
    {
        // The registry reports its failures on the error stream; the folder is then unknown.
        boost::shared_ptr<osutil::win32::registry_key> folders =
            osutil::win32::open_registry_key(std::string("HKEY_LOCAL_MACHINE\\") + shell_folders_path, false, false);
        std::string problem;
        if (!folders) {
            problem = "cannot be read: its key cannot be opened";
        } else {
            const boost::shared_ptr<osutil::win32::registry_value> value = folders->query_value(common_app_data_name);
            // The cast fails both for a missing value and for one that is not text; value_problem
            // then asks the registry directly why.
            if (auto text = boost::dynamic_pointer_cast<osutil::win32::registry_string_value>(value)) {
                common = text->text;
                if (common.empty()) problem = "holds no folder";
            } else {
                problem = value_problem(*folders);
            }
        }
        if (common.empty()) {
            const internal_path here = boost::filesystem::current_path();
            report_unknown_log_folder(problem, here);
            // The current folder is returned without creating anything.
            return here;
        }
    }
    internal_path folder(common);
    // The two subfolders are added only when both are given.
    if (!first.empty() && !second.empty()) folder = folder / first / second;
    // Missing folders are made, those above the log folder too.
    if (const int failure = pal::create_folders(folder.string()))
        throw boost::filesystem::filesystem_error("Could not make the log folder", folder,
                                                  boost::system::error_code(failure, boost::system::system_category()));
    return folder;
}

}  // namespace fileutil
}  // namespace soul
