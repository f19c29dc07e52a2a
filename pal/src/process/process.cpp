#include "pal/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "kernel/kernel_object.h"
#include "pal/errors.h"
#include "pal/handles.h"
#include "pal/utf16.h"
#include "errors/path_errors.h"

extern char** environ;

namespace {

// Value of hInstApp after a successful start; Windows only promises a value above 32.
const std::uintptr_t started_instance = 42;

pid_t wait_without_blocking(pid_t pid, int& status) {
    pid_t result;
    do result = ::waitpid(pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    return result;
}

DWORD exit_code_from_status(int status) {
    if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
    return static_cast<DWORD>(WEXITSTATUS(status));
}

// Children nobody holds a handle to any more; each is reaped once it has ended, the next time
// a program starts or a process object goes, so they do not stay behind as zombies.
struct orphan_list {
    pal::mutex mutex;
    std::vector<pid_t> children GUARDED_BY(mutex);
};

orphan_list& orphans() {
    static orphan_list* instance = new orphan_list;  // never destroyed: used by late destructors
    return *instance;
}

void reap_orphans() {
    orphan_list& list = orphans();
    pal::lock_guard lock(list.mutex);
    list.children.erase(std::remove_if(list.children.begin(), list.children.end(),
                                       [](pid_t child) {
                                           int status = 0;
                                           return wait_without_blocking(child, status) != 0;
                                       }),
                        list.children.end());
}

void adopt_orphan(pid_t child) {
    {
        orphan_list& list = orphans();
        pal::lock_guard lock(list.mutex);
        list.children.push_back(child);
    }
    reap_orphans();
}

// A started program. Its wait descriptor is a pidfd, readable once the program has ended.
class process_object : public pal::kernel_object {
public:
    process_object(pid_t pid, int descriptor) : pid_(pid), descriptor_(descriptor) {}

    ~process_object() override {
        ::close(descriptor_);
        if (!reaped_) adopt_orphan(pid_);
    }

    int wait_descriptor() const override { return descriptor_; }

    // STILL_ACTIVE while running; reaps the child the first time it is found ended.
    bool read_exit_code(DWORD& code) {
        pal::lock_guard lock(mutex_);
        if (!reaped_) {
            int status = 0;
            pid_t result = wait_without_blocking(pid_, status);
            if (result < 0) {
                pal::set_last_error_from_errno(errno);
                return false;
            }
            if (result == 0) {
                code = STILL_ACTIVE;
                return true;
            }
            reaped_ = true;
            exit_code_ = exit_code_from_status(status);
        }
        code = exit_code_;
        return true;
    }

private:
    const pid_t pid_;
    const int descriptor_;
    pal::mutex mutex_;
    bool reaped_ GUARDED_BY(mutex_) = false;
    DWORD exit_code_ GUARDED_BY(mutex_) = 0;
};

bool is_verb(LPCWSTR verb, const char* name) {
    for (;; ++verb, ++name) {
        wchar_t c = *verb;
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
        if (c != static_cast<wchar_t>(*name)) return false;
        if (c == 0) return true;
    }
}

HINSTANCE instance_for_error(DWORD code) {
    std::uintptr_t value;
    if (code == ERROR_OUTOFMEMORY || code == ERROR_NO_SYSTEM_RESOURCES)
        value = SE_ERR_OOM;
    else if (code < 32)
        value = code;  // the low codes are the shell's own SE_ERR_ values
    else
        value = SE_ERR_NOASSOC;
    return reinterpret_cast<HINSTANCE>(value);
}

BOOL fail(SHELLEXECUTEINFOW* info, DWORD code) {
    info->hInstApp = instance_for_error(code);
    SetLastError(code);
    return FALSE;
}

// Owns the spawn attribute and file action objects for one start.
struct spawn_settings {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    spawn_settings() {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~spawn_settings() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    spawn_settings(const spawn_settings&) = delete;
    spawn_settings& operator=(const spawn_settings&) = delete;
};

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    if (info->lpVerb != nullptr && !is_verb(info->lpVerb, "open") && !is_verb(info->lpVerb, "runas"))
        return fail(info, ERROR_NO_ASSOCIATION);
    if (info->lpFile == nullptr) return fail(info, ERROR_INVALID_PARAMETER);
    reap_orphans();

    const std::string file = pal::utf16_to_utf8_or_empty(info->lpFile);
    const std::string directory = pal::utf16_to_utf8_or_empty(info->lpDirectory);
    if (file.empty()) return fail(info, ERROR_FILE_NOT_FOUND);

    std::vector<std::string> arguments{file};
    if (info->lpParameters != nullptr)
        for (const std::wstring& argument : pal::split_command_line(info->lpParameters))
            arguments.push_back(pal::utf16_to_utf8(argument));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    // A new program starts as it would on Windows: default signal handling, nothing blocked,
    // no descriptors of ours (a held lock or socket must not live on in the child).
    spawn_settings settings;
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&settings.attributes, &signals);
    ::sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &signals);
    ::posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The change of directory comes first, so a relative file name is found inside it.
    if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&settings.actions, directory.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);

    pid_t child = 0;
    int error = ::posix_spawn(&child, file.c_str(), &settings.actions, &settings.attributes, argv.data(), environ);
    if (error == ENOENT) {
        // The program, or the folder it runs in, is missing: 3 when a folder is.
        if (!directory.empty() && !pal::is_folder(directory)) return fail(info, ERROR_PATH_NOT_FOUND);
        const bool relative = file[0] != '/' && !directory.empty();
        return fail(info, pal::missing_path_error(relative ? directory + "/" + file : file));
    }
    if (error != 0) return fail(info, pal::win32_error_from_errno(error));

    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        if (descriptor < 0) {
            // The program runs, but it cannot be waited for: say so rather than hand out a
            // handle that never signals.
            DWORD code = pal::win32_error_from_errno(errno);
            adopt_orphan(child);
            return fail(info, code);
        }
        info->hProcess = pal::insert_handle(std::make_shared<process_object>(child, descriptor));
    } else {
        adopt_orphan(child);
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(started_instance);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
    std::shared_ptr<process_object> object = pal::find_object_as<process_object>(process);
    if (!object) return FALSE;
    if (exit_code == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD code = 0;
    if (!object->read_exit_code(code)) return FALSE;
    *exit_code = code;
    return TRUE;
}

namespace pal {

std::vector<std::wstring> split_command_line(const std::wstring& parameters) {
    std::vector<std::wstring> arguments;
    std::wstring current;
    bool in_argument = false;
    bool quoted = false;
    const std::size_t size = parameters.size();
    std::size_t i = 0;
    while (i < size) {
        const wchar_t c = parameters[i];
        if (!quoted && (c == L' ' || c == L'\t')) {
            if (in_argument) {
                arguments.push_back(current);
                current.clear();
                in_argument = false;
            }
            ++i;
            continue;
        }
        in_argument = true;
        if (c == L'\\') {
            std::size_t count = 0;
            while (i < size && parameters[i] == L'\\') {
                ++count;
                ++i;
            }
            if (i < size && parameters[i] == L'"') {
                current.append(count / 2, L'\\');
                if (count % 2 == 1) {
                    current.push_back(L'"');
                    ++i;
                }
                // With an even count the quote is read next, as a quote.
            } else {
                current.append(count, L'\\');
            }
            continue;
        }
        if (c == L'"') {
            if (quoted && i + 1 < size && parameters[i + 1] == L'"') {
                current.push_back(L'"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    if (in_argument) arguments.push_back(current);
    return arguments;
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
    std::wstring text;
    for (const std::wstring& argument : arguments) {
        if (!text.empty()) text.push_back(L' ');
        if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
            text += argument;
            continue;
        }
        text.push_back(L'"');
        std::size_t backslashes = 0;
        for (const wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled and the quote escaped; elsewhere they are literal.
            text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            text.push_back(c);
        }
        text.append(2 * backslashes, L'\\');
        text.push_back(L'"');
    }
    return text;
}

}  // namespace pal
