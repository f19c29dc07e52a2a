// The running program as the system describes it: its module handle, its executable's file
// name and the directory that holds it. Stateless; any thread.
#pragma once

#include <string>

#include "pal/windows.h"

namespace soul {
namespace osutil {
namespace win32 {

struct module_info {
    HMODULE module;          // the executable's module handle
    std::wstring file_name;  // the executable's file name without its directory
    std::wstring directory;  // the directory, without a trailing separator
};

// The separator of this platform's paths; a Windows path uses a backslash.
const wchar_t module_path_separator = L'/';

// A path cut at its last separator.
struct module_path {
    std::wstring file_name;  // what follows the last separator; the whole path when there is none
    std::wstring directory;  // what precedes it; empty when there is none
};

module_path split_module_path(const std::wstring& path, wchar_t separator);

// The running program, from GetModuleHandleA and GetModuleFileNameW (260 characters). Throws
// win32_error "GetModuleFileName" when the path cannot be read or does not fit whole.
module_info current_module_info();

}  // namespace win32
}  // namespace osutil
}  // namespace soul
