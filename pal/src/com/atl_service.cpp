/*
 * Helps a COM server start and stop: it finds a registration switch in a command line, rebuilds
 * the process's arguments from /proc/self/cmdline, gets the module's path and writes messages to
 * standard error. shutdown_monitor runs one thread that sleeps until signal() is called, then
 * waits until time_out milliseconds pass with no further signal; if the module then holds no
 * locks, it posts WM_QUIT to quit_thread and ends. The monitor and its thread share one state
 * through a shared pointer, and the destructor sets stopping and joins the thread.
 */
#include "pal/atl_service.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "base/annotated_mutex.h"
#include "pal/process.h"
#include "pal/system.h"

namespace pal {
namespace atl {

namespace {

// Folds only ASCII capitals; any other unit is compared as it is.
wchar_t lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Whether the word at `at` is `word` (ASCII letters in any case), ended by a blank or the end.
bool word_at(const WCHAR* at, const wchar_t* word) {
    for (; *word != 0; ++at, ++word)
        if (*at == 0 || lower(*at) != lower(*word)) return false;
    // The word must end here, so "-RegServerX" does not match RegServer.
    return *at == 0 || *at == L' ' || *at == L'\t';
}

}  // namespace

registration_switch find_registration_switch(const WCHAR* command_line) {
    if (command_line == nullptr) return registration_switch::none;
    // The first RegServer or UnregServer switch in the line decides; Service counts only when
    // neither appears anywhere in it.
    for (const WCHAR* at = command_line; *at != 0; ++at) {
        if (*at != L'-' && *at != L'/') continue;
        if (word_at(at + 1, L"UnregServer")) return registration_switch::unregister_server;
        if (word_at(at + 1, L"RegServer")) return registration_switch::register_server;
    }
    for (const WCHAR* at = command_line; *at != 0; ++at)
        if ((*at == L'-' || *at == L'/') && word_at(at + 1, L"Service")) return registration_switch::service;
    return registration_switch::none;
}

std::wstring module_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> arguments;
    std::size_t start = 0;
    bool program = true;
    // The arguments are separated by NULs and the first, the program, is dropped:
    // "prog\0-Embedding\0" gives ["-Embedding"]. A file that cannot be read gives no arguments.
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (!program) arguments.push_back(utf8_to_utf16(bytes.substr(start, end - start)));
        program = false;
        start = end + 1;
    }
    return join_command_line(arguments);
}

std::wstring module_file_name() {
    std::vector<WCHAR> buffer(4096);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length that fills the whole buffer is taken as cut short and, like the 0 of a failure,
    // gives an empty name.
    return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

void show_message(const WCHAR* text) {
    std::cerr << utf16_to_utf8(text) << std::endl;
}

struct shutdown_monitor::state {
    pal::mutex lock;
    std::condition_variable changed;
    bool signalled GUARDED_BY(lock) = false;
    bool stopping GUARDED_BY(lock) = false;
    std::thread thread;
};

shutdown_monitor::shutdown_monitor() : state_(std::make_shared<state>()) {}

shutdown_monitor::~shutdown_monitor() {
    {
        pal::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    // The thread returns once it sees stopping, whether it is waiting for a signal or inside a
    // time-out.
    if (state_->thread.joinable()) state_->thread.join();
}

bool shutdown_monitor::start(CAtlModule* module, DWORD quit_thread, DWORD time_out) {
    std::shared_ptr<state> s = state_;
    try {
        s->thread = std::thread([s, module, quit_thread, time_out] {
            pal::unique_lock guard(s->lock);
            for (;;) {
                while (!s->signalled && !s->stopping) guard.wait(s->changed);
                // Stopping wins over a signal that is still pending.
                if (s->stopping) return;
                // Every new signal while waiting starts the time-out again.
                do {
                    s->signalled = false;
                    // With time_out 5000, signals at 0 ms and 3000 ms move the lock check to 8000
                    // ms.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_out);
                    while (!s->signalled && !s->stopping &&
                           guard.wait_until(s->changed, deadline) == std::cv_status::no_timeout) {}
                    if (s->stopping) return;
                } while (s->signalled);
                // If the module is still locked, the loop goes back to waiting for the next
                // signal.
                if (module->GetLockCount() == 0) {
                    PostThreadMessageW(quit_thread, WM_QUIT, 0, 0);
                    return;
                }
            }
        });
    } catch (const std::system_error&) {
        // The thread could not be made, so no monitor runs.
        return false;
    }
    return true;
}

void shutdown_monitor::signal() {
    {
        pal::lock_guard guard(state_->lock);
        // Signals sent before the thread wakes count as one.
        state_->signalled = true;
    }
    state_->changed.notify_all();
}

}  // namespace atl
}  // namespace pal
