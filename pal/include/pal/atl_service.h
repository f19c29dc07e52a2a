// The service module: a program that runs as a service of the service manager or directly (by
// hand, or started by COM as a local server), registers and unregisters itself, and runs its
// message loop. The program derives T from CAtlServiceModuleT<T, name id> and may replace, by
// defining them in T, Run, PreMessageLoop, RunMessageLoop, PostMessageLoop, RegisterClassObjects,
// RevokeClassObjects, InitializeSecurity, ServiceMain, OnStop, the registration steps
// RegisterServer and UnregisterServer, and start_program_path; it must define GetAppId (the
// module's AppID text) and UpdateRegistryAppId (the AppID's registrar script). The string resource `name id` is the
// service name. One module per process, made on the program's main thread.
//
// The command line the module reads is the program's arguments without the program's path (a
// path holds "/", which starts a switch here). A direct run turns SIGINT, SIGTERM and SIGHUP into
// a WM_QUIT for the loop's thread; a service run gets them as the stop control.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "pal/atl.h"
#include "pal/com.h"
#include "pal/console.h"
#include "pal/errors.h"
#include "pal/messages.h"
#include "pal/process.h"
#include "pal/registration_lock.h"
#include "pal/registry.h"
#include "pal/resources.h"
#include "pal/service.h"
#include "pal/time.h"
#include "pal/utf16.h"
#include "pal/wait.h"

namespace pal {
namespace atl {

// The registration switch of a command line: the words after "-" or "/", up to a blank,
// compared without regard to case; at each place "UnregServer" before "RegServer", and
// "Service" only when neither occurs anywhere.
enum class registration_switch { none, unregister_server, register_server, service };
registration_switch find_registration_switch(const WCHAR* command_line);

// The program's arguments after its path, joined so that split_command_line reads them back.
std::wstring module_command_line();
// The program's full path.
std::wstring module_file_name();
// Shows a message to the person at the console (standard error), with a line end.
void show_message(const WCHAR* text);

// Posts WM_QUIT to a thread once the lock count has stayed 0 for a full time-out without
// activity; started by the module, stopped when the module goes.
class shutdown_monitor {
public:
    shutdown_monitor();
    ~shutdown_monitor();
    shutdown_monitor(const shutdown_monitor&) = delete;
    shutdown_monitor& operator=(const shutdown_monitor&) = delete;

    // Starts the watching thread; false when it cannot start.
    bool start(CAtlModule* module, DWORD quit_thread, DWORD time_out);
    // The count reached 0: activity, and the time-out starts (again).
    void signal();

private:
    struct state;
    std::shared_ptr<state> state_;
};

}  // namespace atl
}  // namespace pal

template <class T, UINT nServiceNameID>
class CAtlServiceModuleT : public CAtlModule {
public:
    CAtlServiceModuleT() {
        m_dwMainThreadID = GetCurrentThreadId();
        m_szServiceName[0] = 0;
        LoadStringW(nullptr, nServiceNameID, m_szServiceName, sizeof m_szServiceName / sizeof m_szServiceName[0]);
        m_status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
        com_result_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    ~CAtlServiceModuleT() override {
        monitor_.reset();
        if (SUCCEEDED(com_result_)) CoUninitialize();
    }

    LONG Unlock() override {
        const LONG left = CAtlModule::Unlock();
        if (m_bService || left != 0) return left;
        if (m_bDelayShutdown) {
            if (monitor_) monitor_->signal();
        } else {
            PostThreadMessageW(m_dwMainThreadID, WM_QUIT, 0, 0);
        }
        return left;
    }

    // -1 when COM did not start; the outcome of a registration switch; else Start.
    int WinMain(int nShowCmd) {
        if (FAILED(com_result_)) return -1;
        T* pT = static_cast<T*>(this);
        HRESULT result = S_OK;
        const std::wstring line = pal::atl::module_command_line();
        if (pT->ParseCommandLine(line.c_str(), &result)) result = pT->Start(nShowCmd);
        return result;
    }

    // Performs a registration switch and gives its outcome (false: the run ends here), or true
    // when the line holds none.
    bool ParseCommandLine(const WCHAR* command_line, HRESULT* result) {
        T* pT = static_cast<T*>(this);
        *result = S_OK;
        const pal::atl::registration_switch registration = pal::atl::find_registration_switch(command_line);
        if (registration == pal::atl::registration_switch::none) return true;
        // Registrations take turns: each deletes keys the others would have open.
        const pal::registration_lock turn;
        if (turn.error() != 0) {
            *result = HRESULT_FROM_WIN32(turn.error());
            return false;
        }
        switch (registration) {
        case pal::atl::registration_switch::unregister_server:
            *result = pT->UnregisterServer(TRUE);
            if (SUCCEEDED(*result)) *result = pT->UnregisterAppId();
            return false;
        case pal::atl::registration_switch::register_server:
            *result = pT->RegisterAppId(false);
            if (SUCCEEDED(*result)) *result = pT->RegisterServer(TRUE);
            return false;
        case pal::atl::registration_switch::service:
            *result = pT->RegisterAppId(true);
            if (SUCCEEDED(*result)) *result = pT->RegisterServer(TRUE);
            return false;
        case pal::atl::registration_switch::none: break;
        }
        return true;
    }

    // A service run when the module's AppID key holds "LocalService", else a direct run; the
    // registry's error when the key cannot be opened.
    HRESULT Start(int nShowCmd) {
        T* pT = static_cast<T*>(this);
        HKEY key = nullptr;
        const std::wstring key_name = std::wstring(L"AppID\\") + T::GetAppId();
        const LONG opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, &key);
        if (opened != ERROR_SUCCESS) return opened;
        DWORD type = REG_NONE;
        DWORD size = 0;
        const LONG queried = RegQueryValueExW(key, L"LocalService", nullptr, &type, nullptr, &size);
        RegCloseKey(key);
        m_bService = (queried == ERROR_SUCCESS || queried == ERROR_MORE_DATA) && type == REG_SZ;
        if (m_bService) {
            SERVICE_TABLE_ENTRYW table[] = {{m_szServiceName, &CAtlServiceModuleT::_ServiceMain}, {nullptr, nullptr}};
            if (!StartServiceCtrlDispatcherW(table)) m_status.dwWin32ExitCode = GetLastError();
            return static_cast<HRESULT>(m_status.dwWin32ExitCode);
        }
        m_status.dwWin32ExitCode = static_cast<DWORD>(pT->Run(nShowCmd));
        return static_cast<HRESULT>(m_status.dwWin32ExitCode);
    }

    // The service's main, on the thread the dispatcher gives it.
    void ServiceMain(DWORD, LPWSTR*) {
        T* pT = static_cast<T*>(this);
        const SERVICE_STATUS_HANDLE handle =
            RegisterServiceCtrlHandlerW(m_szServiceName, &CAtlServiceModuleT::_Handler);
        if (handle == nullptr) {
            LogEvent(L"Handler not installed");
            return;
        }
        {
            std::lock_guard<std::mutex> guard(status_lock_);
            m_hServiceStatus = handle;
        }
        // The loop runs on this thread: it is the one the stop control posts WM_QUIT to.
        m_dwThreadID = GetCurrentThreadId();
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        SetServiceStatus(SERVICE_START_PENDING);
        {
            std::lock_guard<std::mutex> guard(status_lock_);
            m_status.dwWin32ExitCode = S_OK;
            m_status.dwCheckPoint = 0;
            m_status.dwWaitHint = 0;
        }
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_bDelayShutdown = false;
        const HRESULT result = SUCCEEDED(com) ? pT->Run(SW_HIDE) : com;
        set_service_exit_code(static_cast<DWORD>(result));
        SetServiceStatus(SERVICE_STOPPED);
        LogEvent(L"Service stopped");
        if (SUCCEEDED(com)) CoUninitialize();
    }

    // The controls the service accepts, on the dispatcher's thread.
    void Handler(DWORD control) {
        T* pT = static_cast<T*>(this);
        switch (control) {
        case SERVICE_CONTROL_STOP: pT->OnStop(); break;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
        case SERVICE_CONTROL_INTERROGATE:
        case SERVICE_CONTROL_SHUTDOWN: break;
        default: LogEvent(L"Bad service request"); break;
        }
    }
    void OnStop() {
        SetServiceStatus(SERVICE_STOP_PENDING);
        PostThreadMessageW(m_dwThreadID, WM_QUIT, 0, 0);
    }

    // The standard run: pre-loop, the loop, post-loop.
    HRESULT Run(int nShowCmd = SW_HIDE) {
        T* pT = static_cast<T*>(this);
        HRESULT result = pT->PreMessageLoop(nShowCmd);
        if (SUCCEEDED(result)) {
            if (m_bService) {
                LogEvent(L"Service started");
                SetServiceStatus(SERVICE_RUNNING);
            }
            pT->RunMessageLoop();
            result = pT->PostMessageLoop();
        }
        return result;
    }

    HRESULT PreMessageLoop(int) {
        T* pT = static_cast<T*>(this);
        if (m_bService) {
            m_dwThreadID = GetCurrentThreadId();
            const HRESULT security = pT->InitializeSecurity();
            if (FAILED(security)) return security;
        }
        const HRESULT result = pT->RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
        if (result == S_OK) {
            if (m_bDelayShutdown) {
                monitor_.reset(new pal::atl::shutdown_monitor);
                if (!monitor_->start(this, m_dwMainThreadID, m_dwTimeOut)) {
                    monitor_.reset();
                    return E_FAIL;
                }
            }
        } else {
            m_bDelayShutdown = false;
        }
        if (!m_bService && SUCCEEDED(result)) {
            // SIGINT, SIGTERM and SIGHUP end a direct run as a WM_QUIT from outside would.
            m_dwThreadID = GetCurrentThreadId();
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
            console_handler_ = SetConsoleCtrlHandler(&CAtlServiceModuleT::_ConsoleHandler, TRUE) != FALSE;
        }
        return result;
    }

    // Waits for messages and dispatches them until WM_QUIT.
    void RunMessageLoop() {
        for (;;) {
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) return;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    HRESULT PostMessageLoop() {
        T* pT = static_cast<T*>(this);
        if (console_handler_) SetConsoleCtrlHandler(&CAtlServiceModuleT::_ConsoleHandler, FALSE);
        console_handler_ = false;
        const HRESULT result = pT->RevokeClassObjects();
        if (m_bDelayShutdown) Sleep(m_dwPause);
        return result;
    }

    HRESULT RegisterClassObjects(DWORD, DWORD) { return S_OK; }
    HRESULT RevokeClassObjects() { return S_OK; }
    HRESULT InitializeSecurity() { return S_OK; }
    HRESULT RegisterServer(BOOL) { return S_OK; }
    HRESULT UnregisterServer(BOOL) { return S_OK; }

    // The module's AppID as a local server (a service of this name taken out first), or as the
    // service (entered in the service manager).
    HRESULT RegisterAppId(bool service) {
        if (!Uninstall()) return E_FAIL;
        const HRESULT script = T::UpdateRegistryAppId(TRUE);
        if (FAILED(script)) return script;
        HKEY key = nullptr;
        const std::wstring key_name = std::wstring(L"AppID\\") + T::GetAppId();
        const LONG created = RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        if (created != ERROR_SUCCESS) return HRESULT_FROM_WIN32(created);
        RegDeleteValueW(key, L"LocalService");
        if (service) {
            const std::wstring name = m_szServiceName;
            const LONG set =
                RegSetValueExW(key, L"LocalService", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                               static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
            RegCloseKey(key);
            if (set != ERROR_SUCCESS) return HRESULT_FROM_WIN32(set);
            if (!Install()) return E_FAIL;
            return S_OK;
        }
        RegCloseKey(key);
        return S_OK;
    }
    HRESULT UnregisterAppId() {
        if (!Uninstall()) return E_FAIL;
        const HRESULT script = T::UpdateRegistryAppId(FALSE);
        const std::wstring key_name = std::wstring(L"AppID\\") + T::GetAppId();
        const LONG removed = RegDeleteTreeA(HKEY_CLASSES_ROOT, pal::utf16_to_utf8(key_name).c_str());
        if (FAILED(script)) return script;
        if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(removed);
        return S_OK;
    }

    BOOL IsInstalled() {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager == nullptr) return FALSE;
        SC_HANDLE service = OpenServiceW(manager, m_szServiceName, SERVICE_QUERY_STATUS);
        const BOOL installed = service != nullptr;
        if (service != nullptr) CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return installed;
    }

    // The program that a later start runs (the service's command): this program's own file, or
    // in T another that starts it, such as a launcher.
    std::wstring start_program_path() { return pal::atl::module_file_name(); }

    // Enters the service: own process, started on demand, the quoted path of start_program_path
    // as its command, depending on "RPCSS", the system account.
    BOOL Install() {
        if (IsInstalled()) return TRUE;
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager == nullptr) {
            pal::atl::show_message(L"Could not open Service Manager");
            return FALSE;
        }
        const std::wstring command = L"\"" + static_cast<T*>(this)->start_program_path() + L"\"";
        SC_HANDLE service = CreateServiceW(manager, m_szServiceName, m_szServiceName, SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           command.c_str(), nullptr, nullptr, L"RPCSS\0", nullptr, nullptr);
        if (service == nullptr) {
            CloseServiceHandle(manager);
            pal::atl::show_message(L"Could not start service");
            return FALSE;
        }
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return TRUE;
    }
    // Takes the service out (stopped first); TRUE when none is entered.
    BOOL Uninstall() {
        if (!IsInstalled()) return TRUE;
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager == nullptr) {
            pal::atl::show_message(L"Could not open Service Manager");
            return FALSE;
        }
        SC_HANDLE service = OpenServiceW(manager, m_szServiceName, SERVICE_STOP | DELETE);
        if (service == nullptr) {
            CloseServiceHandle(manager);
            pal::atl::show_message(L"Could not open service");
            return FALSE;
        }
        SERVICE_STATUS status{};
        if (!ControlService(service, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
            pal::atl::show_message(L"Could not stop service");
        const BOOL deleted = DeleteService(service);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        if (!deleted) pal::atl::show_message(L"Could not delete service");
        return deleted;
    }

    // One information event of the service's source.
    void LogEvent(const WCHAR* text) {
        HANDLE source = RegisterEventSourceW(nullptr, m_szServiceName);
        if (source == nullptr) return;
        const WCHAR* strings[] = {text};
        ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
        DeregisterEventSource(source);
    }

    // The exit code the service reports with its next status.
    void set_service_exit_code(DWORD code) {
        std::lock_guard<std::mutex> guard(status_lock_);
        m_status.dwWin32ExitCode = code;
    }
    // The control handler reports on the dispatcher's thread while the service runs on its own.
    void SetServiceStatus(DWORD state) {
        std::lock_guard<std::mutex> guard(status_lock_);
        m_status.dwCurrentState = state;
        ::SetServiceStatus(m_hServiceStatus, &m_status);
    }

    WCHAR m_szServiceName[256];
    SERVICE_STATUS_HANDLE m_hServiceStatus = nullptr;
    SERVICE_STATUS m_status;
    // Written before any other thread of the module starts, then only read.
    bool m_bService = false;
    DWORD m_dwThreadID = 0;
    DWORD m_dwMainThreadID = 0;
    DWORD m_dwTimeOut = 5000;
    DWORD m_dwPause = 1000;
    bool m_bDelayShutdown = true;

private:
    static void _ServiceMain(DWORD argc, LPWSTR* argv) { static_cast<T*>(_pAtlModule)->ServiceMain(argc, argv); }
    static void _Handler(DWORD control) { static_cast<T*>(_pAtlModule)->Handler(control); }
    static BOOL _ConsoleHandler(DWORD) {
        T* module = static_cast<T*>(_pAtlModule);
        return module != nullptr && PostThreadMessageW(module->m_dwThreadID, WM_QUIT, 0, 0);
    }

    HRESULT com_result_ = S_OK;
    bool console_handler_ = false;
    // Guards m_status and m_hServiceStatus while the service and its handler both run.
    std::mutex status_lock_;
    std::unique_ptr<pal::atl::shutdown_monitor> monitor_;
};
