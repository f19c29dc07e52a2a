// The service control manager (the dispatcher, controls from SIGTERM, SIGINT and SIGHUP, the
// service entries in the registry), console control handlers and string resources.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "support/environment_value.h"
#include "support/private_registry_folder.h"

namespace {

// What the test service saw; the service main and the handler write it, the test reads it.
struct service_record {
    std::mutex lock;
    std::condition_variable changed;
    DWORD main_thread = 0;
    std::wstring argument;
    DWORD argument_count = 0;
    std::vector<DWORD> controls;
    std::vector<DWORD> control_threads;
    int signal_to_raise = 0;
    // For a service that runs until told to end: the status it sets, its handle, and the flags.
    SERVICE_STATUS status{};
    SERVICE_STATUS_HANDLE status_handle = nullptr;
    bool entered = false;
    bool ending = false;
};
service_record* record = nullptr;

void record_control(DWORD control) {
    std::lock_guard<std::mutex> guard(record->lock);
    record->controls.push_back(control);
    record->control_threads.push_back(GetCurrentThreadId());
    record->changed.notify_all();
}

// Registers its handler, optionally raises a signal at its own process, and returns once a
// control has come (or at once when none was asked for).
void test_service_main(DWORD argc, LPWSTR* argv) {
    {
        std::lock_guard<std::mutex> guard(record->lock);
        record->main_thread = GetCurrentThreadId();
        record->argument_count = argc;
        record->argument = argc > 0 ? argv[0] : L"";
    }
    SERVICE_STATUS_HANDLE status_handle = RegisterServiceCtrlHandlerW(L"TestService", record_control);
    BOOST_TEST_REQUIRE(status_handle != nullptr);
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    BOOST_TEST(SetServiceStatus(status_handle, &status));
    if (record->signal_to_raise == 0) return;
    ::kill(::getpid(), record->signal_to_raise);
    std::unique_lock<std::mutex> guard(record->lock);
    BOOST_TEST(record->changed.wait_for(guard, std::chrono::seconds(30), [] { return !record->controls.empty(); }));
}

const SERVICE_TABLE_ENTRYW test_table[] = {{const_cast<LPWSTR>(L"TestService"), test_service_main}, {nullptr, nullptr}};

}  // namespace

BOOST_AUTO_TEST_CASE(the_dispatcher_runs_the_service_only_under_a_service_manager) {
    const struct {
        const char* invocation_id;
        const char* pal_service;
        bool runs;
    } rows[] = {
        {nullptr, nullptr, false},       {nullptr, "0", false}, {"", nullptr, false},
        {"4f1c0d2e9a7b", nullptr, true}, {nullptr, "1", true},
    };
    for (const auto& row : rows) {
        environment_value invocation("INVOCATION_ID", row.invocation_id);
        environment_value forced("PAL_SERVICE", row.pal_service);
        service_record seen;
        record = &seen;
        SetLastError(0);
        const BOOL ran = StartServiceCtrlDispatcherW(test_table);
        BOOST_TEST(ran == (row.runs ? TRUE : FALSE));
        if (row.runs) {
            // The service main had a thread of its own and its name as its argument.
            BOOST_TEST(seen.main_thread != 0u);
            BOOST_TEST(seen.main_thread != GetCurrentThreadId());
            BOOST_TEST(seen.argument_count == 1u);
            BOOST_TEST((seen.argument == L"TestService"));
        } else {
            BOOST_TEST(GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
            BOOST_TEST(seen.main_thread == 0u);
        }
        record = nullptr;
    }
    // Outside a dispatcher there is no handler to register.
    BOOST_TEST(RegisterServiceCtrlHandlerW(L"TestService", record_control) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    BOOST_TEST(StartServiceCtrlDispatcherW(nullptr) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

namespace {

// Gets a stop signal while still starting, before its handler is entered, and gives the
// dispatcher time to take the control; then enters the handler and waits (bounded) for it.
void early_signal_service_main(DWORD, LPWSTR*) {
    ::kill(::getpid(), record->signal_to_raise);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SERVICE_STATUS_HANDLE status_handle = RegisterServiceCtrlHandlerW(L"TestService", record_control);
    BOOST_TEST_REQUIRE(status_handle != nullptr);
    std::unique_lock<std::mutex> guard(record->lock);
    BOOST_TEST(record->changed.wait_for(guard, std::chrono::seconds(5), [] { return !record->controls.empty(); }));
}

const SERVICE_TABLE_ENTRYW early_signal_table[] = {{const_cast<LPWSTR>(L"TestService"), early_signal_service_main},
                                                   {nullptr, nullptr}};

}  // namespace

// A stop signal reaches the handler whether it comes after the handler is entered or before.
BOOST_AUTO_TEST_CASE(sigterm_sigint_and_sighup_reach_the_service_as_the_stop_control_on_the_dispatchers_thread) {
    const struct {
        const char* when;
        const SERVICE_TABLE_ENTRYW* table;
    } services[] = {{"after the handler", test_table}, {"before the handler", early_signal_table}};
    for (const auto& service : services)
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            BOOST_TEST_CONTEXT("signal " << signal_number << " " << service.when) {
                environment_value forced("PAL_SERVICE", "1");
                service_record seen;
                seen.signal_to_raise = signal_number;
                record = &seen;
                BOOST_TEST(StartServiceCtrlDispatcherW(service.table));
                BOOST_TEST_REQUIRE(seen.controls.size() == 1u);
                BOOST_TEST(seen.controls[0] == SERVICE_CONTROL_STOP);
                BOOST_TEST(seen.control_threads[0] == GetCurrentThreadId());
                record = nullptr;
            }
        }
}

BOOST_AUTO_TEST_CASE(a_service_is_entered_in_the_registry_and_taken_out_again) {
    private_registry_folder registry;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    BOOST_TEST_REQUIRE(manager != nullptr);
    BOOST_TEST(OpenServiceW(manager, L"TestService", SERVICE_QUERY_STATUS) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST);

    SC_HANDLE service = CreateServiceW(
        manager, L"TestService", L"Test Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, L"\"/opt/test service/program\"", nullptr, nullptr, L"RPCSS\0", nullptr, nullptr);
    BOOST_TEST_REQUIRE(service != nullptr);
    HKEY key = nullptr;
    BOOST_TEST_REQUIRE(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\TestService", 0, KEY_READ, &key) == 0);
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } values[] = {
        {"Type", REG_DWORD, std::string("\x10\0\0\0", 4)},
        {"Start", REG_DWORD, std::string("\x03\0\0\0", 4)},
        {"ErrorControl", REG_DWORD, std::string("\x01\0\0\0", 4)},
        {"ImagePath", REG_EXPAND_SZ, std::string("\"/opt/test service/program\"\0", 28)},
        {"DisplayName", REG_SZ, std::string("Test Service\0", 13)},
        {"ObjectName", REG_SZ, std::string("LocalSystem\0", 12)},
        {"DependOnService", REG_MULTI_SZ, std::string("RPCSS\0\0", 7)},
    };
    for (const auto& value : values) {
        char data[256];
        DWORD size = sizeof data;
        DWORD type = 0;
        BOOST_TEST_REQUIRE(RegQueryValueExA(key, value.name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) ==
                           0);
        BOOST_TEST(type == value.type, value.name);
        BOOST_TEST(std::string(data, size) == value.data, value.name);
    }
    RegCloseKey(key);

    // Entered once only; found by name; not running anywhere, so it cannot be stopped.
    BOOST_TEST(CreateServiceW(manager, L"TestService", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"/bin/true", nullptr, nullptr, nullptr,
                              nullptr, nullptr) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_SERVICE_EXISTS);
    SC_HANDLE opened = OpenServiceW(manager, L"testservice", SERVICE_STOP | DELETE);
    BOOST_TEST_REQUIRE(opened != nullptr);
    SERVICE_STATUS status{};
    BOOST_TEST(ControlService(opened, SERVICE_CONTROL_STOP, &status) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_SERVICE_NOT_ACTIVE);
    BOOST_TEST(status.dwCurrentState == SERVICE_STOPPED);
    BOOST_TEST(QueryServiceStatus(opened, &status));
    BOOST_TEST(status.dwCurrentState == SERVICE_STOPPED);

    BOOST_TEST(DeleteService(opened));
    BOOST_TEST(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\TestService", 0, KEY_READ,
                             &key) == ERROR_FILE_NOT_FOUND);
    BOOST_TEST(DeleteService(opened) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST);
    BOOST_TEST(CloseServiceHandle(opened));
    BOOST_TEST(CloseServiceHandle(service));
    BOOST_TEST(CloseServiceHandle(manager));
    BOOST_TEST(CloseServiceHandle(manager) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    // A name cannot reach another key.
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    BOOST_TEST(CreateServiceW(manager, L"..\\Other", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"/bin/true", nullptr, nullptr, nullptr,
                              nullptr, nullptr) == nullptr);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
    CloseServiceHandle(manager);
}

namespace {

// Enters its handler, sets the status it was given and runs until it is told to end (ten minutes
// at most: on a loaded machine a test of thousands of rounds takes more than one).
void running_service_main(DWORD, LPWSTR*) {
    SERVICE_STATUS_HANDLE status_handle = RegisterServiceCtrlHandlerW(L"TestService", record_control);
    if (status_handle != nullptr) SetServiceStatus(status_handle, &record->status);
    std::unique_lock<std::mutex> guard(record->lock);
    record->status_handle = status_handle;
    record->entered = true;
    record->changed.notify_all();
    record->changed.wait_for(guard, std::chrono::minutes(10), [] { return record->ending; });
}

const SERVICE_TABLE_ENTRYW running_table[] = {{const_cast<LPWSTR>(L"TestService"), running_service_main},
                                              {nullptr, nullptr}};

// "TestService" running in this process: its dispatcher on a thread of its own, the service
// in the given status, until the object goes.
class running_test_service {
public:
    explicit running_test_service(const SERVICE_STATUS& status) {
        seen_.status = status;
        record = &seen_;
        dispatcher_ = std::thread([] { StartServiceCtrlDispatcherW(running_table); });
        std::unique_lock<std::mutex> guard(seen_.lock);
        seen_.changed.wait_for(guard, std::chrono::seconds(30), [this] { return seen_.entered; });
    }
    ~running_test_service() {
        {
            std::lock_guard<std::mutex> guard(seen_.lock);
            seen_.ending = true;
            seen_.changed.notify_all();
        }
        dispatcher_.join();
        record = nullptr;
    }
    running_test_service(const running_test_service&) = delete;
    running_test_service& operator=(const running_test_service&) = delete;

    SERVICE_STATUS_HANDLE status_handle() {
        std::lock_guard<std::mutex> guard(seen_.lock);
        return seen_.status_handle;
    }
    // The controls the handler got once there are `count` of them, or after 30 seconds.
    std::vector<DWORD> controls_once(std::size_t count) {
        std::unique_lock<std::mutex> guard(seen_.lock);
        seen_.changed.wait_for(guard, std::chrono::seconds(30), [&] { return seen_.controls.size() >= count; });
        return seen_.controls;
    }

private:
    environment_value forced_{"PAL_SERVICE", "1"};  // set before the dispatcher's thread starts
    service_record seen_;
    std::thread dispatcher_;
};

// A handle to "TestService", entered first when it is not (any more) in the registry.
SC_HANDLE test_service_handle(SC_HANDLE manager) {
    if (SC_HANDLE opened = OpenServiceW(manager, L"TestService", SERVICE_ALL_ACCESS)) return opened;
    return CreateServiceW(manager, L"TestService", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, L"/bin/true", nullptr, nullptr, nullptr, nullptr,
                          nullptr);
}

}  // namespace

// Each call reads its handle while another thread closes the same handle, the service running
// in this process: the call either sees the handle and completes as usual, or fails with 6; it
// never reads a freed handle (the sanitizers report that).
BOOST_AUTO_TEST_CASE(a_service_handle_closed_by_another_thread_during_a_call_is_never_read_freed) {
    private_registry_folder registry;
    running_test_service service(
        SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0});
    BOOST_TEST_REQUIRE(service.status_handle() != nullptr);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    BOOST_TEST_REQUIRE(manager != nullptr);
    const struct {
        const char* name;
        BOOL (*call)(SC_HANDLE);
        DWORD other_error;  // a failure besides 6 that is no fault
    } calls[] = {
        // The first deletion takes the entry out; the later ones find none.
        {"DeleteService", [](SC_HANDLE handle) { return DeleteService(handle); }, ERROR_SERVICE_DOES_NOT_EXIST},
        {"ControlService",
         [](SC_HANDLE handle) {
             SERVICE_STATUS status{};
             return ControlService(handle, SERVICE_CONTROL_STOP, &status);
         },
         ERROR_INVALID_HANDLE},
        {"QueryServiceStatus",
         [](SC_HANDLE handle) {
             SERVICE_STATUS status{};
             return QueryServiceStatus(handle, &status);
         },
         ERROR_INVALID_HANDLE},
    };
    const int rounds = 4000;
    for (const auto& call : calls) {
        BOOST_TEST_CONTEXT(call.name) {
            // Opened before the rounds, while the service is entered.
            std::vector<SC_HANDLE> handles;
            for (int round = 0; round < rounds; ++round) handles.push_back(test_service_handle(manager));
            BOOST_TEST_REQUIRE(std::count(handles.begin(), handles.end(), nullptr) == 0);
            int unexpected = 0;
            for (SC_HANDLE handle : handles) {
                // Both threads start together, so the close falls inside the call in some rounds.
                // They spin rather than yield: on a busy machine a yield gives away a time slice.
                std::atomic<int> arrived{0};
                std::thread closer([&] {
                    ++arrived;
                    while (arrived.load() < 2) {}
                    CloseServiceHandle(handle);
                });
                ++arrived;
                while (arrived.load() < 2) {}
                SetLastError(0);
                const BOOL result = call.call(handle);
                const DWORD error = GetLastError();
                closer.join();
                if (!result && error != ERROR_INVALID_HANDLE && error != call.other_error) ++unexpected;
            }
            BOOST_TEST(unexpected == 0);
        }
    }
    CloseServiceHandle(manager);
}

// A control reaches the service only when its status lets it: a state that takes controls and
// a control it accepts (interrogation always). Either way the caller gets the status the service
// set last. A later interrogation shows what the handler got.
BOOST_AUTO_TEST_CASE(a_service_gets_only_the_controls_it_accepts_in_a_state_that_takes_them) {
    private_registry_folder registry;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    BOOST_TEST_REQUIRE(manager != nullptr);
    const DWORD stop = SERVICE_ACCEPT_STOP;
    const DWORD pause = SERVICE_ACCEPT_PAUSE_CONTINUE;
    const DWORD shutdown = SERVICE_ACCEPT_SHUTDOWN;
    const struct {
        DWORD accepted;
        DWORD state;
        DWORD control;
        DWORD error;  // 0: the control goes to the handler
    } rows[] = {
        {stop, SERVICE_RUNNING, SERVICE_CONTROL_STOP, 0},
        {stop, SERVICE_RUNNING, SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL},
        {stop, SERVICE_RUNNING, SERVICE_CONTROL_CONTINUE, ERROR_INVALID_SERVICE_CONTROL},
        {stop, SERVICE_RUNNING, SERVICE_CONTROL_SHUTDOWN, ERROR_INVALID_SERVICE_CONTROL},
        {stop, SERVICE_RUNNING, SERVICE_CONTROL_INTERROGATE, 0},
        {0, SERVICE_RUNNING, SERVICE_CONTROL_STOP, ERROR_INVALID_SERVICE_CONTROL},
        {0, SERVICE_RUNNING, SERVICE_CONTROL_INTERROGATE, 0},
        {pause, SERVICE_RUNNING, SERVICE_CONTROL_PAUSE, 0},
        {pause, SERVICE_RUNNING, SERVICE_CONTROL_STOP, ERROR_INVALID_SERVICE_CONTROL},
        {stop | pause, SERVICE_PAUSED, SERVICE_CONTROL_CONTINUE, 0},
        {stop | pause, SERVICE_PAUSED, SERVICE_CONTROL_STOP, 0},
        {shutdown, SERVICE_RUNNING, SERVICE_CONTROL_SHUTDOWN, 0},
        {stop, SERVICE_START_PENDING, SERVICE_CONTROL_STOP, ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
        {stop, SERVICE_START_PENDING, SERVICE_CONTROL_INTERROGATE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
        {stop, SERVICE_STOP_PENDING, SERVICE_CONTROL_STOP, ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
        {stop, SERVICE_STOPPED, SERVICE_CONTROL_STOP, ERROR_SERVICE_NOT_ACTIVE},
        {stop, SERVICE_STOPPED, SERVICE_CONTROL_INTERROGATE, ERROR_SERVICE_NOT_ACTIVE},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("accepted " << row.accepted << ", state " << row.state << ", control " << row.control) {
            running_test_service service(
                SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, row.state, row.accepted, 0, 0, 0, 0});
            BOOST_TEST_REQUIRE(service.status_handle() != nullptr);
            SC_HANDLE handle = test_service_handle(manager);
            BOOST_TEST_REQUIRE(handle != nullptr);
            SERVICE_STATUS status{};
            SetLastError(0);
            const BOOL result = ControlService(handle, row.control, &status);
            const DWORD error = GetLastError();
            BOOST_TEST(result == (row.error == 0 ? TRUE : FALSE));
            if (row.error != 0) BOOST_TEST(error == row.error);
            BOOST_TEST(status.dwCurrentState == row.state);
            BOOST_TEST(status.dwControlsAccepted == row.accepted);

            SERVICE_STATUS running{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
            BOOST_TEST(SetServiceStatus(service.status_handle(), &running));
            BOOST_TEST(ControlService(handle, SERVICE_CONTROL_INTERROGATE, nullptr));
            std::vector<DWORD> expected;
            if (row.error == 0) expected.push_back(row.control);
            expected.push_back(SERVICE_CONTROL_INTERROGATE);
            BOOST_TEST(service.controls_once(expected.size()) == expected, boost::test_tools::per_element());
            CloseServiceHandle(handle);
        }
    }
    CloseServiceHandle(manager);
}

namespace {

std::mutex console_lock;
std::condition_variable console_changed;
std::vector<std::pair<char, DWORD>> console_calls;  // which handler, which event
std::vector<DWORD> console_threads;

// A handler that notes its call under its name and answers `taken`.
template <char Name, BOOL Taken>
BOOL note_call(DWORD event) {
    std::lock_guard<std::mutex> guard(console_lock);
    console_calls.emplace_back(Name, event);
    console_threads.push_back(GetCurrentThreadId());
    console_changed.notify_all();
    return Taken;
}
const PHANDLER_ROUTINE take_nothing = note_call<'n', FALSE>;
const PHANDLER_ROUTINE take_all = note_call<'a', TRUE>;

}  // namespace

BOOST_AUTO_TEST_CASE(console_control_handlers_get_the_stop_signals_on_a_thread_of_their_own) {
    BOOST_TEST(SetConsoleCtrlHandler(take_all, TRUE));
    BOOST_TEST(SetConsoleCtrlHandler(take_nothing, TRUE));
    const struct {
        int signal_number;
        DWORD event;
    } rows[] = {{SIGINT, CTRL_C_EVENT}, {SIGTERM, CTRL_CLOSE_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}};
    for (const auto& row : rows) {
        {
            std::lock_guard<std::mutex> guard(console_lock);
            console_calls.clear();
            console_threads.clear();
        }
        ::kill(::getpid(), row.signal_number);
        std::unique_lock<std::mutex> guard(console_lock);
        BOOST_TEST_REQUIRE(
            console_changed.wait_for(guard, std::chrono::seconds(30), [] { return console_calls.size() == 2u; }));
        // The handler entered last first; it passes the event on, the other takes it.
        BOOST_TEST(console_calls[0].first == 'n');
        BOOST_TEST(console_calls[1].first == 'a');
        BOOST_TEST(console_calls[1].second == row.event);
        BOOST_TEST(console_threads[1] != GetCurrentThreadId());
    }
    BOOST_TEST(SetConsoleCtrlHandler(take_nothing, FALSE));
    BOOST_TEST(SetConsoleCtrlHandler(take_all, FALSE));
    BOOST_TEST(SetConsoleCtrlHandler(take_all, FALSE) == FALSE);
    BOOST_TEST(SetConsoleCtrlHandler(nullptr, TRUE) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

PAL_STRING_RESOURCE(4711, L"Test Service Name")

BOOST_AUTO_TEST_CASE(string_resources_are_read_by_number) {
    WCHAR buffer[64];
    BOOST_TEST(LoadStringW(nullptr, 4711, buffer, 64) == 17);
    BOOST_TEST((std::wstring(buffer) == L"Test Service Name"));
    BOOST_TEST(LoadStringW(nullptr, 4711, buffer, 5) == 4);
    BOOST_TEST((std::wstring(buffer) == L"Test"));
    BOOST_TEST(LoadStringW(nullptr, 4712, buffer, 64) == 0);
    BOOST_TEST(GetLastError() == ERROR_RESOURCE_NAME_NOT_FOUND);
    BOOST_TEST(buffer[0] == 0);
    BOOST_TEST(LoadStringW(nullptr, 4711, nullptr, 64) == 0);
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

BOOST_AUTO_TEST_CASE(event_sources_take_only_their_own_handles) {
    HANDLE source = RegisterEventSourceW(nullptr, L"TestService");
    BOOST_TEST_REQUIRE(source != nullptr);
    LPCWSTR strings[] = {L"Service started %s%n"};
    BOOST_TEST(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr));
    BOOST_TEST(DeregisterEventSource(source));
    BOOST_TEST(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr) == FALSE);
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    BOOST_TEST(DeregisterEventSource(source) == FALSE);
}
