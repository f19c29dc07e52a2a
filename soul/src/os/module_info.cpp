/*
 * Finds the file path of the running program and splits it into a file name and a directory at the
 * last separator. A path with no separator becomes the file name, and the directory is left empty.
 */
#include "soul/os/module_info.hpp"

#include <utility>

#include "soul/os/win32_error.hpp"

namespace soul {
namespace osutil {
namespace win32 {

module_path split_module_path(const std::wstring& path, wchar_t separator) {
    // Splitting at the last separator keeps every earlier one in the directory: "dir\sub\prog.exe"
    // with '\\' gives "prog.exe" and "dir\sub", without a trailing separator.
    const std::wstring::size_type last = path.rfind(separator);
    if (last == std::wstring::npos) return module_path{path, std::wstring()};
    return module_path{path.substr(last + 1), path.substr(0, last)};
}

module_info current_module_info() {
    // The path must fit in 260 wide characters, terminator included; a longer one is rejected
    // below rather than grown into.
    const DWORD buffer_size = 260;
    module_info info;
    // A null module name yields the handle of the executable that started the process.
    info.module = GetModuleHandleA(nullptr);
    WCHAR path[buffer_size];
    const DWORD length = GetModuleFileNameW(info.module, path, buffer_size);
    if (length == 0) throw win32_error("GetModuleFileName", GetLastError());
    // A full buffer means the path was cut; a cut path would name another program.
    if (length >= buffer_size) throw win32_error("GetModuleFileName", ERROR_INSUFFICIENT_BUFFER);
    module_path parts = split_module_path(std::wstring(path, length), module_path_separator);
    info.file_name = std::move(parts.file_name);
    info.directory = std::move(parts.directory);
    return info;
}

}  // namespace win32
}  // namespace osutil
}  // namespace soul
