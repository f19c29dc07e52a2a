// The service module: the registration switches and what they write, the choice between a
// service run and a direct run, the stop paths of both, and the lock count's shutdown.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "pal/atl_service.h"
#include "support/environment_value.h"
#include "support/private_registry_folder.h"

// String resource 300 is the id given to CAtlServiceModuleT below; its text is what registration
// writes as LocalService and as the service's key name.
PAL_STRING_RESOURCE(300, L"TestModuleService")

namespace {

// Taken from GetAppId; present after any registration and gone after unregistration.
const char module_app_id_key[] = "AppID\\{6B0E3F52-1D7A-4C89-9E25-A3F40C7B18D6}";
// Written only by a service registration and removed by a plain -RegServer or by unregistration.
const char services_key[] = "SYSTEM\\CurrentControlSet\\Services\\TestModuleService";

// A module whose steps record what ran; its loop ends at WM_QUIT, so the test can end it.
class test_module : public CAtlServiceModuleT<test_module, 300> {
public:
    static const WCHAR* GetAppId() { return L"{6B0E3F52-1D7A-4C89-9E25-A3F40C7B18D6}"; }
    // Records the step, then creates or deletes a second AppID key; a missing key counts as
    // success on removal, so unregistering twice in a row still returns S_OK.
    static HRESULT UpdateRegistryAppId(BOOL do_register) {
        steps().push_back(do_register ? "app id script" : "app id script removed");
        HKEY key = nullptr;
        if (!do_register) {
            const LONG removed = RegDeleteTreeA(HKEY_CLASSES_ROOT, "AppID\\TestModule.EXE");
            return removed == 0 || removed == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(removed);
        }
        const LONG made = RegCreateKeyExA(HKEY_CLASSES_ROOT, "AppID\\TestModule.EXE", 0, nullptr, 0, KEY_WRITE, nullptr,
                                          &key, nullptr);
        if (made != 0) return HRESULT_FROM_WIN32(made);
        RegCloseKey(key);
        return S_OK;
    }
    HRESULT RegisterServer(BOOL) {
        steps().push_back("server registered");
        return S_OK;
    }
    HRESULT UnregisterServer(BOOL) {
        steps().push_back("server unregistered");
        return S_OK;
    }
    // Keeps the calling thread's id so the start test can tell a service run, which comes on
    // another thread, from a direct run on the caller's thread.
    HRESULT Run(int show) {
        steps().push_back(show == SW_HIDE ? "run hidden" : "run shown");
        run_thread = GetCurrentThreadId();
        return CAtlServiceModuleT<test_module, 300>::Run(show);
    }
    // Records which kind of run entered the loop; the base loop must then end on its own for "loop
    // ended" to follow.
    void RunMessageLoop() {
        steps().push_back(m_bService ? "service loop" : "direct loop");
        // The way this run is told to stop from outside.
        if (stop_signal != 0) ::kill(::getpid(), stop_signal);
        CAtlServiceModuleT<test_module, 300>::RunMessageLoop();
        steps().push_back("loop ended");
    }
    // Any other context or flags records a different step, which makes the expected step string
    // fail to match.
    HRESULT RegisterClassObjects(DWORD context, DWORD flags) {
        steps().push_back(context == CLSCTX_LOCAL_SERVER && flags == REGCLS_MULTIPLEUSE ? "class objects"
                                                                                        : "class objects, odd");
        return S_OK;
    }
    HRESULT RevokeClassObjects() {
        steps().push_back("class objects revoked");
        return S_OK;
    }

    // One function-local list shared by every instance, including those made only for registering,
    // so each row clears it before the call it checks.
    static std::vector<std::string>& steps() {
        static std::vector<std::string> list;
        return list;
    }

    // 0 means no signal is raised.
    int stop_signal = 0;
    DWORD run_thread = 0;
};

bool key_exists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

// RegQueryValueExA counts the terminating null in size, so one byte is dropped, e.g. 17 bytes for
// "TestModuleService" give the 16-... no: 18 bytes give the 17 characters; true only if the value
// exists and is REG_SZ.
bool has_local_service(std::string* value = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, module_app_id_key, 0, KEY_READ, &key) != 0) return false;
    char data[256];
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG found = RegQueryValueExA(key, "LocalService", nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(key);
    if (found == 0 && value != nullptr) *value = std::string(data, size > 0 ? size - 1 : 0);
    return found == 0 && type == REG_SZ;
}

// Whether WM_QUIT reaches this thread's queue within the time.
bool quit_arrives_within(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        MSG message;
        // Every other message is discarded; only WM_QUIT ends the wait early.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == WM_QUIT) return true;
        // Rounded up: a look that ended before the patience had passed would quit too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Wakes on any input or once the time is left; either way the loop drains the queue again
        // before checking the deadline.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, 0);
    }
}

// Holds a private registry and both environment variables at null for each test, and empties the
// step list.
struct registry_fixture {
    private_registry_folder registry;
    environment_value invocation{"INVOCATION_ID", nullptr};
    environment_value forced{"PAL_SERVICE", nullptr};
    registry_fixture() { test_module::steps().clear(); }
};

}  // namespace

BOOST_AUTO_TEST_CASE(a_registration_switch_is_a_whole_word_after_a_dash_or_a_slash) {
    using pal::atl::registration_switch;
    const struct {
        const wchar_t* line;
        registration_switch found;
    } rows[] = {
        {L"", registration_switch::none},
        {L"-RegServer", registration_switch::register_server},
        {L"/regserver", registration_switch::register_server},
        {L"--REGSERVER --elevated", registration_switch::register_server},
        {L"-UnregServer", registration_switch::unregister_server},
        {L"--port 5 /unregserver", registration_switch::unregister_server},
        {L"-Service", registration_switch::service},
        {L"--service", registration_switch::service},
        // Service only counts when neither of the others occurs anywhere.
        {L"-service /regserver", registration_switch::register_server},
        {L"/service -unregserver", registration_switch::unregister_server},
        // The whole word, up to a blank.
        {L"/RegServer:", registration_switch::none},
        {L"--regserver=1", registration_switch::none},
        {L"-RegServers", registration_switch::none},
        {L"RegServer", registration_switch::none},
        {L"-Embedding", registration_switch::none},
        {L"--ServiceX -Servic", registration_switch::none},
        {L"-regserver\t-x", registration_switch::register_server},
    };
    for (const auto& row : rows)
        BOOST_TEST((pal::atl::find_registration_switch(row.line) == row.found), pal::utf16_to_utf8(row.line));
    // A null command line finds no switch.
    BOOST_TEST((pal::atl::find_registration_switch(nullptr) == registration_switch::none));
}

BOOST_FIXTURE_TEST_CASE(registration_switches_write_the_app_id_and_the_service_entries, registry_fixture) {
    const struct {
        const wchar_t* line;
        bool handled;
        const char* steps;
        bool app_id;
        bool local_service;
        bool service_entry;
    } rows[] = {
        {L"--port 6301", false, "", false, false, false},
        {L"-RegServer", true, "app id script,server registered", true, false, false},
        {L"--Service", true, "app id script,server registered", true, true, true},
        // A local-server registration takes the service out again.
        {L"/regserver -service", true, "app id script,server registered", true, false, false},
        {L"-Service", true, "app id script,server registered", true, true, true},
        {L"-UnregServer", true, "server unregistered,app id script removed", false, false, false},
        {L"-unregserver", true, "server unregistered,app id script removed", false, false, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(pal::utf16_to_utf8(row.line)) {
            test_module module;
            test_module::steps().clear();
            HRESULT result = E_FAIL;
            // ParseCommandLine returns true when no switch was handled and the program should go
            // on to run, and false once it has handled one; result is S_OK either way.
            BOOST_TEST(module.ParseCommandLine(row.line, &result) == !row.handled);
            BOOST_TEST(result == S_OK);
            std::string steps;
            for (const std::string& step : test_module::steps()) steps += (steps.empty() ? "" : ",") + step;
            BOOST_TEST(steps == row.steps);
            // An unhandled line writes nothing, so there is no registry state to check.
            if (!row.handled) continue;
            BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, module_app_id_key) == row.app_id);
            BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, "AppID\\TestModule.EXE") == row.app_id);
            std::string service_name;
            BOOST_TEST(has_local_service(&service_name) == row.local_service);
            if (row.local_service) BOOST_TEST(service_name == "TestModuleService");
            BOOST_TEST(key_exists(HKEY_LOCAL_MACHINE, services_key) == row.service_entry);
        }
    }
    // The AppID key itself stays.
    BOOST_TEST(key_exists(HKEY_CLASSES_ROOT, "AppID"));
}

BOOST_FIXTURE_TEST_CASE(start_decides_between_no_run_a_direct_run_and_a_service_run, registry_fixture) {
    const struct {
        const char* name;
        const wchar_t* registration;  // null: never registered
        const char* pal_service;
        int stop_signal;
        HRESULT result;
        const char* steps;
        bool own_thread;
    } rows[] = {
        {"never registered", nullptr, nullptr, 0, ERROR_FILE_NOT_FOUND, "", false},
        {"direct run stopped by SIGTERM", L"-RegServer", nullptr, SIGTERM, S_OK,
         "run shown,class objects,direct loop,loop ended,class objects revoked", false},
        {"direct run stopped by SIGINT", L"-RegServer", "1", SIGINT, S_OK,
         "run shown,class objects,direct loop,loop ended,class objects revoked", false},
        {"service without a service manager", L"-Service", nullptr, 0,
         static_cast<HRESULT>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), "", false},
        {"service stopped by SIGTERM", L"-Service", "1", SIGTERM, S_OK,
         "run hidden,class objects,service loop,loop ended,class objects revoked", true},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // Registered through a separate instance, so the steps of registering are cleared
            // before Start is judged.
            if (row.registration != nullptr) {
                test_module registering;
                HRESULT registered = E_FAIL;
                registering.ParseCommandLine(row.registration, &registered);
                BOOST_TEST_REQUIRE(registered == S_OK);
            }
            environment_value forced("PAL_SERVICE", row.pal_service);
            test_module module;
            module.m_dwPause = 0;
            module.stop_signal = row.stop_signal;
            test_module::steps().clear();
            BOOST_TEST(module.Start(SW_SHOWNORMAL) == row.result);
            std::string steps;
            for (const std::string& step : test_module::steps()) steps += (steps.empty() ? "" : ",") + step;
            BOOST_TEST(steps == row.steps);
            // run_thread stays 0 in rows that never run, so the same-thread check only applies
            // where a direct run was signalled.
            if (row.own_thread) BOOST_TEST(module.run_thread != GetCurrentThreadId());
            if (row.stop_signal != 0 && !row.own_thread) BOOST_TEST(module.run_thread == GetCurrentThreadId());
            // Removed again, so the next row starts from nothing.
            HRESULT removed = E_FAIL;
            // Unregistered so the next row starts from an empty registry.
            module.ParseCommandLine(L"-UnregServer", &removed);
        }
    }
}

// The last unlock of a direct run quits its main thread: at once without delayed shutdown, else
// once the monitor's time-out has passed without a client (a client that comes and goes in it
// starts it again); a service never. The times are taken from the last unlock, with margins
// that a loaded machine keeps on both sides.
BOOST_FIXTURE_TEST_CASE(the_last_unlock_of_a_direct_run_quits_its_main_thread, registry_fixture) {
    const long time_out_ms = 1000;
    const struct {
        const char* name;
        bool service;
        bool delay_shutdown;
        int comes_back_at_ms;  // a client comes and goes this long after the last unlock (0: none)
        bool quits;
        long earliest_ms;  // the quit comes no sooner
        long latest_ms;    // and no later
    } rows[] = {
        {"delayed shutdown", false, true, 0, true, time_out_ms, time_out_ms + 3000},
        {"delayed shutdown, a client between", false, true, 600, true, 600 + time_out_ms, 600 + time_out_ms + 3000},
        {"no delayed shutdown", false, false, 0, true, 0, 800},
        {"service", true, false, 0, false, 0, 0},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            test_module module;
            module.m_dwTimeOut = time_out_ms;
            module.m_bService = row.service;
            module.m_bDelayShutdown = row.delay_shutdown;
            // The pre-loop starts the shutdown monitor when delayed shutdown is on.
            BOOST_TEST_REQUIRE(module.PreMessageLoop(SW_SHOWNORMAL) == S_OK);
            BOOST_TEST(module.Lock() == 1);
            BOOST_TEST(module.Lock() == 2);
            BOOST_TEST(module.Unlock() == 1);
            // Going from 2 locks to 1 must not quit within 100 ms.
            BOOST_TEST(!quit_arrives_within(std::chrono::milliseconds(100)));
            // Timing starts just before the unlock that drops the count to 0.
            const auto last_unlock = std::chrono::steady_clock::now();
            BOOST_TEST(module.Unlock() == 0);
            if (row.comes_back_at_ms > 0) {
                BOOST_TEST(!quit_arrives_within(std::chrono::milliseconds(row.comes_back_at_ms)));
                BOOST_TEST(module.Lock() == 1);
                BOOST_TEST(module.Unlock() == 0);
            }
            // Quitting rows wait up to 10 s; the service row waits 1000 + 500 = 1500 ms, past the
            // time-out, and must see no WM_QUIT.
            const bool quit = quit_arrives_within(std::chrono::milliseconds(row.quits ? 10000 : time_out_ms + 500));
            const long after = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last_unlock)
                    .count());
            BOOST_TEST(quit == row.quits);
            if (row.quits) {
                BOOST_TEST(after >= row.earliest_ms);
                BOOST_TEST(after < row.latest_ms);
            }
            // As in the start test, m_dwPause is zeroed before the post-loop runs, so each row is
            // torn down before the next module is made.
            module.m_dwPause = 0;
            module.PostMessageLoop();
        }
    }
}
