/*
 * Starts a program through the shell with the "runas" verb, blocks until that process ends and
 * returns its exit code. Each failure of starting, waiting or reading the exit code throws
 * win32_error, and the process handle is closed on every path that got one.
 */
#include "soul/os/run_elevated.hpp"

#include "soul/os/win32_error.hpp"

namespace soul {
namespace osutil {
namespace win32 {

DWORD run_elevated(std::wstring file, std::wstring directory, std::wstring parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // This flag makes the shell fill hProcess; without it there would be no handle to wait on.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) throw win32_error("ShellExecuteEx", GetLastError());
    // Without a handle there is nothing that could ever report the end of the run.
    if (info.hProcess == nullptr) throw win32_error("ShellExecuteEx gave no process handle", ERROR_INVALID_HANDLE);

    // INFINITE keeps the calling thread blocked for as long as the started program runs.
    if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0) {
        // The error code is read before CloseHandle, which could overwrite the thread's last
        // error.
        const DWORD error = GetLastError();
        CloseHandle(info.hProcess);
        throw win32_error("WaitForSingleObject", error);
    }
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(info.hProcess, &exit_code)) {
        const DWORD error = GetLastError();
        CloseHandle(info.hProcess);
        throw win32_error("GetExitCodeProcess", error);
    }
    CloseHandle(info.hProcess);
    return exit_code;
}

}  // namespace win32
}  // namespace osutil
}  // namespace soul
