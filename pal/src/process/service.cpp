/*
 * Emulates the service control API within one process. StartServiceCtrlDispatcherW runs the single
 * service's main function on its own thread while the calling thread hands queued controls to the
 * handler that RegisterServiceCtrlHandlerW records. SetServiceStatus stores the status that
 * ControlService and QueryServiceStatus read back, all through one dispatcher_state guarded by its
 * lock. Manager and service handles are heap records tracked in a set under handles_lock, services
 * are registry keys below services_key, and event sources write to syslog.
 */
#include "pal/service.h"

#include <syslog.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <cwchar>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "pal/registry.h"
#include "pal/utf16.h"
#include "console/stop_signals.h"

// is_live compares manager, so a manager handle is never taken for a service handle or the other
// way round.
struct SC_HANDLE__ {
    bool manager;
    std::string name;  // the service's name, UTF-8; empty for the manager
};

namespace {

const char services_key[] = "SYSTEM\\CurrentControlSet\\Services";

// Compares byte by byte after std::tolower, so "MySvc" matches "mysvc"; the lengths must be equal
// first.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- the dispatcher of this process ----

struct dispatcher_state {
    pal::mutex lock;
    std::condition_variable changed;
    bool running GUARDED_BY(lock) = false;
    bool main_returned GUARDED_BY(lock) = false;
    std::string name GUARDED_BY(lock);
    LPHANDLER_FUNCTION handler GUARDED_BY(lock) = nullptr;
    // Kept apart from handler because a null handler may be registered; controls are then taken
    // from the queue and dropped.
    bool handler_registered GUARDED_BY(lock) = false;
    SERVICE_STATUS status GUARDED_BY(lock){};
    std::deque<DWORD> controls GUARDED_BY(lock);
};

dispatcher_state& dispatcher() {
    // Allocated and never freed; its address also serves as the one status handle.
    static dispatcher_state* state = new dispatcher_state;
    return *state;
}

// The value of a status handle: there is one service per process.
SERVICE_STATUS_HANDLE running_service_status() {
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(&dispatcher());
}

// Either a non-empty INVOCATION_ID, which systemd sets for the units it starts, or PAL_SERVICE set
// to exactly "1".
bool started_by_service_manager() {
    const char* invocation = std::getenv("INVOCATION_ID");
    const char* forced = std::getenv("PAL_SERVICE");
    return (invocation != nullptr && *invocation != '\0') || (forced != nullptr && std::strcmp(forced, "1") == 0);
}

// The status of a service that does not run in this process.
const SERVICE_STATUS stopped_status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};

// 0 when a service in `status` takes `control`, else the error that refuses it: a service that
// is stopped, starting or stopping takes none; otherwise it takes what it said it accepts, and
// interrogation always. Codes beyond the five known ones are for the service's handler to judge.
DWORD control_refusal(const SERVICE_STATUS& status, DWORD control) {
    // For a running service accepting only SERVICE_ACCEPT_STOP, a pause needs
    // SERVICE_ACCEPT_PAUSE_CONTINUE and is refused with ERROR_INVALID_SERVICE_CONTROL, while an
    // interrogation falls to the default case and passes.
    switch (status.dwCurrentState) {
    case SERVICE_STOPPED: return ERROR_SERVICE_NOT_ACTIVE;
    case SERVICE_START_PENDING:
    case SERVICE_STOP_PENDING: return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    default: break;
    }
    DWORD needed = 0;
    switch (control) {
    case SERVICE_CONTROL_STOP: needed = SERVICE_ACCEPT_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: needed = SERVICE_ACCEPT_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_SHUTDOWN: needed = SERVICE_ACCEPT_SHUTDOWN; break;
    default: return ERROR_SUCCESS;
    }
    return (status.dwControlsAccepted & needed) != 0 ? ERROR_SUCCESS : ERROR_INVALID_SERVICE_CONTROL;
}

// Queues a control for the dispatcher's thread and gives the service's last status (stopped when
// no dispatcher runs that service: ERROR_SERVICE_NOT_ACTIVE). A caller's control goes only when
// the status takes it (`as_status_allows`); a stop signal goes whatever the status, since the
// process is asked to end and a service that has not entered its handler yet gets it there.
DWORD queue_control(const std::string& name, DWORD control, SERVICE_STATUS* status, bool as_status_allows) {
    dispatcher_state& d = dispatcher();
    pal::lock_guard guard(d.lock);
    if (!d.running || d.main_returned || !same_name(d.name, name)) {
        if (status != nullptr) *status = stopped_status;
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    // The status is copied before the refusal check, so a refused caller still sees why.
    if (status != nullptr) *status = d.status;
    if (as_status_allows) {
        const DWORD refusal = control_refusal(d.status, control);
        if (refusal != ERROR_SUCCESS) return refusal;
    }
    d.controls.push_back(control);
    // Wakes the dispatcher loop, which waits on this condition for new controls.
    d.changed.notify_all();
    return ERROR_SUCCESS;
}

// ---- handles of the service manager ----

pal::mutex handles_lock;
// A handle is valid only while it is in this set, so a closed or never-issued pointer is rejected
// before it is dereferenced.
std::set<SC_HANDLE> live_handles GUARDED_BY(handles_lock);

SC_HANDLE new_handle(bool manager, const std::string& name) {
    SC_HANDLE handle = new SC_HANDLE__{manager, name};
    pal::lock_guard guard(handles_lock);
    live_handles.insert(handle);
    return handle;
}

bool is_live(SC_HANDLE handle, bool manager) {
    pal::lock_guard guard(handles_lock);
    return live_handles.count(handle) != 0 && handle->manager == manager;
}

// The name of a live service handle, copied under the lock that CloseServiceHandle takes before
// it frees the handle: another thread may close the handle as soon as the lock is let go, so a
// call works on the copy and never reads the handle again.
std::optional<std::string> live_service_name(SC_HANDLE handle) {
    pal::lock_guard guard(handles_lock);
    if (live_handles.count(handle) == 0 || handle->manager) return std::nullopt;
    return handle->name;
}

std::string service_key(const std::string& name) {
    return std::string(services_key) + "\\" + name;
}

// "a" is stored as "a\0"; a list "x\0y\0" becomes "x\0y\0\0"; and an empty list becomes "\0\0", as
// both pushes apply.
LONG set_text(HKEY key, const char* name, DWORD type, const std::string& text, bool list = false) {
    // A text ends with a NUL; a list (its items NUL-ended already) with one more.
    std::string data = text;
    if (!list || data.empty()) data.push_back('\0');
    if (list) data.push_back('\0');
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<LPCBYTE>(data.data()), static_cast<DWORD>(data.size()));
}

LONG set_number(HKEY key, const char* name, DWORD value) {
    // Stores the four bytes of value in host byte order.
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<LPCBYTE>(&value), sizeof value);
}

// A NUL-separated list ended by an empty string, as UTF-8 with the same separators.
std::string dependency_list(LPCWSTR dependencies) {
    std::string list;
    if (dependencies == nullptr) return list;
    // Stops at the first empty item; L"a\0b\0\0" yields "a\0b\0", and a null pointer yields an
    // empty list.
    for (LPCWSTR item = dependencies; *item != 0; item += std::wcslen(item) + 1) {
        list += pal::utf16_to_utf8_or_empty(item);
        list.push_back('\0');
    }
    return list;
}

// ---- event sources ----

struct event_source {
    std::string name;
};
pal::mutex sources_lock;
// Sources are validated by membership, as service handles are.
std::set<event_source*> live_sources GUARDED_BY(sources_lock);

}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
    if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!started_by_service_manager()) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    dispatcher_state& d = dispatcher();
    std::string name;
    {
        pal::lock_guard guard(d.lock);
        // One dispatcher at a time; a second call while one runs fails.
        if (d.running) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        d.running = true;
        d.main_returned = false;
        d.name = pal::utf16_to_utf8_or_empty(table[0].lpServiceName);
        d.handler = nullptr;
        d.handler_registered = false;
        // Starting as START_PENDING makes control_refusal turn callers' controls away until the
        // service reports another state.
        d.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
        d.controls.clear();
        name = d.name;
    }
    const int receiver =
        pal::add_stop_signal_receiver([name](int) { queue_control(name, SERVICE_CONTROL_STOP, nullptr, false); });
    if (receiver == 0) {
        // Without the route a stop would never reach the service: it does not start.
        const int reason = errno;
        // running is reset so a later call may try again.
        pal::lock_guard guard(d.lock);
        d.running = false;
        pal::set_last_error_from_errno(reason);
        return FALSE;
    }

    std::wstring service_name = table[0].lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW service_main = table[0].lpServiceProc;
    // service_name lives on this stack until the join below, which is why the thread may capture
    // it by reference; the service gets one argument, its own name.
    std::thread service_thread([service_main, &service_name, &d] {
        LPWSTR arguments[] = {&service_name[0], nullptr};
        service_main(1, arguments);
        pal::lock_guard guard(d.lock);
        d.main_returned = true;
        d.changed.notify_all();
    });

    // Controls reach the service's handler on this thread, one at a time, as they came. One that
    // comes before the handler is entered waits for it.
    pal::unique_lock guard(d.lock);
    for (;;) {
        while (!d.main_returned && (d.controls.empty() || !d.handler_registered)) guard.wait(d.changed);
        if (d.main_returned) break;
        const DWORD control = d.controls.front();
        d.controls.pop_front();
        const LPHANDLER_FUNCTION handler = d.handler;
        // The lock is let go around the handler, so the handler can call SetServiceStatus, which
        // takes d.lock.
        guard.unlock();
        if (handler != nullptr) handler(control);
        guard.lock();
    }
    guard.unlock();
    service_thread.join();
    // The receiver is removed only after the join; a signal until then reaches queue_control,
    // which sees main_returned and answers ERROR_SERVICE_NOT_ACTIVE.
    pal::remove_stop_signal_receiver(receiver);
    guard.lock();
    d.running = false;
    d.handler = nullptr;
    d.handler_registered = false;
    d.controls.clear();
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR service_name, LPHANDLER_FUNCTION handler) {
    dispatcher_state& d = dispatcher();
    pal::lock_guard guard(d.lock);
    if (!d.running) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return nullptr;
    }
    if (service_name == nullptr || !same_name(pal::utf16_to_utf8_or_empty(service_name), d.name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // A second registration replaces the handler.
    d.handler = handler;
    d.handler_registered = true;
    d.changed.notify_all();
    return running_service_status();
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE status_handle, LPSERVICE_STATUS status) {
    dispatcher_state& d = dispatcher();
    pal::lock_guard guard(d.lock);
    // The handle must be the dispatcher's address, and a handler must be registered; the status is
    // then copied whole, unchecked.
    if (status_handle != running_service_status() || !d.running || !d.handler_registered) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    d.status = *status;
    return TRUE;
}

SC_HANDLE OpenSCManagerW(LPCWSTR machine_name, LPCWSTR database_name, DWORD) {
    // Only the local machine and default database are accepted; the access mask is ignored.
    if ((machine_name != nullptr && *machine_name != 0) || (database_name != nullptr && *database_name != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new_handle(true, std::string());
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR service_name, LPCWSTR display_name, DWORD, DWORD service_type,
                         DWORD start_type, DWORD error_control, LPCWSTR binary_path_name, LPCWSTR, LPDWORD tag_id,
                         LPCWSTR dependencies, LPCWSTR service_start_name, LPCWSTR) {
    if (!is_live(manager, true)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::string name = pal::utf16_to_utf8_or_empty(service_name);
    const std::string command = pal::utf16_to_utf8_or_empty(binary_path_name);
    // The name becomes a registry subkey, so a backslash would nest keys; both separators are
    // refused.
    if (name.empty() || command.empty() || name.find('\\') != std::string::npos ||
        name.find('/') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (tag_id != nullptr) *tag_id = 0;
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, service_key(name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return nullptr;
    }
    // An existing service is never overwritten.
    if (disposition == REG_OPENED_EXISTING_KEY) {
        RegCloseKey(key);
        SetLastError(ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    const std::string account =
        service_start_name == nullptr ? "LocalSystem" : pal::utf16_to_utf8_or_empty(service_start_name);
    const std::string shown = display_name == nullptr ? name : pal::utf16_to_utf8_or_empty(display_name);
    const std::string depends = dependency_list(dependencies);
    // All seven writes run before any result is checked; the first failure found is reported.
    const LONG results[] = {set_number(key, "Type", service_type),
                            set_number(key, "Start", start_type),
                            set_number(key, "ErrorControl", error_control),
                            set_text(key, "ImagePath", REG_EXPAND_SZ, command),
                            set_text(key, "DisplayName", REG_SZ, shown),
                            set_text(key, "ObjectName", REG_SZ, account),
                            set_text(key, "DependOnService", REG_MULTI_SZ, depends, true)};
    RegCloseKey(key);
    for (const LONG each : results)
        if (each != ERROR_SUCCESS) {
            // Half an entry is no service: take it out again.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, service_key(name).c_str());
            SetLastError(static_cast<DWORD>(each));
            return nullptr;
        }
    return new_handle(false, name);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR service_name, DWORD) {
    if (!is_live(manager, true)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::string name = pal::utf16_to_utf8_or_empty(service_name);
    if (name.empty() || name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    HKEY key = nullptr;
    // Only the key's existence is checked; the access mask is ignored.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, service_key(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    RegCloseKey(key);
    return new_handle(false, name);
}

BOOL DeleteService(SC_HANDLE service) {
    const std::optional<std::string> name = live_service_name(service);
    if (!name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::string key = service_key(*name);
    // The handle stays live after the entry is gone, and a running dispatcher is not affected.
    const LONG result = RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    if (result != ERROR_SUCCESS) {
        SetLastError(result == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : static_cast<DWORD>(result));
        return FALSE;
    }
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    const std::optional<std::string> name = live_service_name(service);
    if (!name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // as_status_allows is true here, so the service's accepted controls apply; status is filled
    // even on refusal.
    const DWORD error = queue_control(*name, control, status, true);
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    const std::optional<std::string> name = live_service_name(service);
    if (!name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dispatcher_state& d = dispatcher();
    pal::lock_guard guard(d.lock);
    // Unlike queue_control, main_returned is not checked, so the last status is reported until the
    // dispatcher returns.
    if (d.running && same_name(d.name, *name))
        *status = d.status;
    else
        *status = stopped_status;
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    {
        pal::lock_guard guard(handles_lock);
        if (live_handles.erase(handle) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Freed outside the lock; other calls copied the name under the lock, so none still reads this
    // record.
    delete handle;
    return TRUE;
}

HANDLE RegisterEventSourceW(LPCWSTR server_name, LPCWSTR source_name) {
    if ((server_name != nullptr && *server_name != 0) || source_name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The handle is the record's own address.
    event_source* source = new event_source{pal::utf16_to_utf8_or_empty(source_name)};
    pal::lock_guard guard(sources_lock);
    live_sources.insert(source);
    return reinterpret_cast<HANDLE>(source);
}

BOOL ReportEventW(HANDLE event_log, WORD type, WORD, DWORD, void*, WORD string_count, DWORD, LPCWSTR* strings, LPVOID) {
    event_source* source = reinterpret_cast<event_source*>(event_log);
    pal::lock_guard guard(sources_lock);
    if (live_sources.count(source) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (string_count > 0 && strings == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Types other than error and warning are logged as LOG_INFO.
    const int priority = type == EVENTLOG_ERROR_TYPE ? LOG_ERR : type == EVENTLOG_WARNING_TYPE ? LOG_WARNING : LOG_INFO;
    // The texts are arguments of the format, never the format itself.
    for (WORD i = 0; i < string_count; ++i)
        ::syslog(LOG_DAEMON | priority, "%s: %s", source->name.c_str(),
                 pal::utf16_to_utf8_or_empty(strings[i]).c_str());
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE event_log) {
    event_source* source = reinterpret_cast<event_source*>(event_log);
    {
        pal::lock_guard guard(sources_lock);
        if (live_sources.erase(source) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Freed only after it leaves the set, so ReportEventW holding sources_lock never sees it
    // freed.
    delete source;
    return TRUE;
}
