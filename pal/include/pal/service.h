// The service control manager as far as a service program uses it, and the event log.
// A service's registration is a set of entries in the registry (under HKEY_LOCAL_MACHINE, the
// key SYSTEM\CurrentControlSet\Services\<name>); on a real host the service manager is systemd, which
// starts the program from a unit file. The process counts as started by the service manager when
// its environment holds INVOCATION_ID (systemd sets it) or PAL_SERVICE=1 (for tests).
// In a service run SIGTERM, SIGINT and SIGHUP become SERVICE_CONTROL_STOP, handed to the
// service's control handler on the dispatcher's thread; no work happens in the signal handler. A
// SIGINT or SIGHUP the process was started with ignored stays ignored.
// Any thread may call these functions; a service status handle belongs to its service.
#pragma once

#include "pal/types.h"

struct SC_HANDLE__;
typedef SC_HANDLE__* SC_HANDLE;
struct SERVICE_STATUS_HANDLE__;
typedef SERVICE_STATUS_HANDLE__* SERVICE_STATUS_HANDLE;

#define SERVICE_WIN32_OWN_PROCESS 0x00000010u

#define SERVICE_STOPPED 0x00000001u
#define SERVICE_START_PENDING 0x00000002u
#define SERVICE_STOP_PENDING 0x00000003u
#define SERVICE_RUNNING 0x00000004u
#define SERVICE_CONTINUE_PENDING 0x00000005u
#define SERVICE_PAUSE_PENDING 0x00000006u
#define SERVICE_PAUSED 0x00000007u

#define SERVICE_ACCEPT_STOP 0x00000001u
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002u
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004u

#define SERVICE_CONTROL_STOP 0x00000001u
#define SERVICE_CONTROL_PAUSE 0x00000002u
#define SERVICE_CONTROL_CONTINUE 0x00000003u
#define SERVICE_CONTROL_INTERROGATE 0x00000004u
#define SERVICE_CONTROL_SHUTDOWN 0x00000005u

#define SERVICE_BOOT_START 0x00000000u
#define SERVICE_SYSTEM_START 0x00000001u
#define SERVICE_AUTO_START 0x00000002u
#define SERVICE_DEMAND_START 0x00000003u
#define SERVICE_DISABLED 0x00000004u

#define SERVICE_ERROR_IGNORE 0x00000000u
#define SERVICE_ERROR_NORMAL 0x00000001u

#define SC_MANAGER_CONNECT 0x0001u
#define SC_MANAGER_CREATE_SERVICE 0x0002u
#define SC_MANAGER_ALL_ACCESS 0x000F003Fu

#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_ALL_ACCESS 0x000F01FFu
#define DELETE 0x00010000u

#define EVENTLOG_SUCCESS 0x0000u
#define EVENTLOG_ERROR_TYPE 0x0001u
#define EVENTLOG_WARNING_TYPE 0x0002u
#define EVENTLOG_INFORMATION_TYPE 0x0004u

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
typedef SERVICE_STATUS* LPSERVICE_STATUS;

typedef void (*LPSERVICE_MAIN_FUNCTIONW)(DWORD argc, LPWSTR* argv);
typedef void (*LPHANDLER_FUNCTION)(DWORD control);

struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// The service table holds one service (the first entry; the table ends with a null entry). When
// the process was started by the service manager, runs that service's main on a thread of its
// own with the service name as its one argument, turns SIGTERM, SIGINT and SIGHUP into
// SERVICE_CONTROL_STOP for the handler the service registered, and returns TRUE once the
// service's main has returned. Otherwise FALSE with 1063 at once; 87 for an empty table, 1056
// while a dispatcher already runs in this process.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
// The control handler of the service that the running dispatcher serves; null with 1063 outside
// a dispatcher, 1060 for another service name.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR service_name, LPHANDLER_FUNCTION handler);
// Keeps the status (QueryServiceStatus of the running service reads it). FALSE with 6 for a
// handle RegisterServiceCtrlHandlerW did not give, 87 for a null status.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE status_handle, LPSERVICE_STATUS status);

// The service manager of this machine (machine and database null only): a handle to close
// with CloseServiceHandle. Creating a service needs write access to the registry.
SC_HANDLE OpenSCManagerW(LPCWSTR machine_name, LPCWSTR database_name, DWORD desired_access);
// Writes the service's entries: Type, Start, ErrorControl, ImagePath (the command line, as given),
// DisplayName, DependOnService (a list of names, each NUL-ended, the list ended by another NUL)
// and ObjectName (the account, "LocalSystem" when null). Null with 1073 when the service exists,
// 87 for an empty name or command, or the registry's error.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR service_name, LPCWSTR display_name, DWORD desired_access,
                         DWORD service_type, DWORD start_type, DWORD error_control, LPCWSTR binary_path_name,
                         LPCWSTR load_order_group, LPDWORD tag_id, LPCWSTR dependencies, LPCWSTR service_start_name,
                         LPCWSTR password);
// A registered service; null with 1060 when it has no entries.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR service_name, DWORD desired_access);
// Removes the service's entries. FALSE with 6 for a handle that is not a service's.
BOOL DeleteService(SC_HANDLE service);
// A control to a service: a service of this process whose dispatcher runs gets it on the
// dispatcher's thread when its last status takes it; another process's service is the service
// manager's to stop (systemctl), so the call fails with 1062 and the status reads stopped.
// A service that reports itself stopped fails the call with 1062 too, one starting or stopping
// with 1061, and a control it did not say it accepts with 1052 (interrogation is always
// accepted). The status is the service's last one, whether the call succeeds or fails.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// The status the service last set when it runs in this process, else stopped.
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL CloseServiceHandle(SC_HANDLE handle);

// The event log is syslog: the source name is the identity, and each string of an event becomes
// one message (error, warning or information priority by the event type).
HANDLE RegisterEventSourceW(LPCWSTR server_name, LPCWSTR source_name);
BOOL ReportEventW(HANDLE event_log, WORD type, WORD category, DWORD event_id, void* user_sid, WORD string_count,
                  DWORD data_size, LPCWSTR* strings, LPVOID raw_data);
BOOL DeregisterEventSource(HANDLE event_log);
