// Running a program with administrator rights (the shell verb "runas") and waiting for it, as
// a program does to re-run itself elevated. Blocks the calling thread; any thread may call it.
#pragma once

#include <string>

#include "pal/windows.h"

namespace soul {
namespace osutil {
namespace win32 {

// Starts `file` in `directory` with `parameters` through ShellExecuteExW "runas", waits until it
// ends and returns its exit code. Throws win32_error: "ShellExecuteEx" when it cannot start,
// "ShellExecuteEx gave no process handle" when there is nothing to wait on,
// "WaitForSingleObject" when the wait fails, "GetExitCodeProcess" when the code cannot be read.
DWORD run_elevated(std::wstring file, std::wstring directory, std::wstring parameters);

}  // namespace win32
}  // namespace osutil
}  // namespace soul
