// Starting programs through the shell verbs "open" and "runas" and reading how they ended.
// A started program is a process object in the handle table, signalled once it has ended,
// so WaitForSingleObject works on it. Every function may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "pal/types.h"

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// hInstApp values of a failed ShellExecuteExW; a successful one gives a value above 32.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define STILL_ACTIVE 259u

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
};
typedef SHELLEXECUTEINFOW* LPSHELLEXECUTEINFOW;

// Verbs "open", "runas" and none (as "open"): runs lpFile as a program, never through a shell,
// with lpParameters split by split_command_line. A relative lpFile is taken relative to
// lpDirectory when that is given, and lpDirectory becomes the program's working directory.
// "runas" runs the program as the same user: there is no elevation here. The program inherits
// the environment but no descriptors beyond standard input, output and error.
// With SEE_MASK_NOCLOSEPROCESS the process handle goes to hProcess (else null). On failure:
// FALSE, the last error (2 missing program, 3 missing folder on its path or missing
// lpDirectory, 5 not executable, 87 bad size or no file, 1155 another verb, 1450 when the
// system has no room for another process) and hInstApp holds an SE_ERR_ value (the code itself
// below 32, SE_ERR_OOM for 1450).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// STILL_ACTIVE (259) while the process runs; then its exit status, or 128 + the signal
// number when a signal ended it. FALSE with 6 for a handle that names no process.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

namespace pal {

// Splits a parameter text into arguments as the Windows runtime does: spaces and tabs
// separate; double quotes group (and may give an empty argument); 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted run; 2n+1 give n and a literal
// quote; "" inside a quoted run gives a literal quote and the run goes on; other backslashes
// are literal.
std::vector<std::wstring> split_command_line(const std::wstring& parameters);

// The parameter text that split_command_line reads back as exactly these arguments: an argument
// without blanks or quotes stays as it is; any other (an empty one too) is quoted, its quotes and
// the backslashes before them or before the closing quote escaped. Arguments joined by one space.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

}  // namespace pal
