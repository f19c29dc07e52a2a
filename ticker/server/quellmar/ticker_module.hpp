// ticker_module: the service program's one service module. It decides whether quellmar runs as a
// service or directly, registers and unregisters the program, registers the COM class object of
// the ticker list, and runs the message loop, which is the event loop of the process-wide wiring
// object. Made on the main thread by ticker_service_main; Run, RunMessageLoop and the class
// registration run on the loop's thread (the main thread, or the service's thread).
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "pal/atl_service.h"
#include "soul/log/line_logger.hpp"

#ifndef CO_E_WRONG_SERVER_IDENTITY
#define CO_E_WRONG_SERVER_IDENTITY PAL_HRESULT(0x80004015u)
#endif

// The string resource that holds the service name.
const UINT service_name_resource = 100;

class ticker_module : public CAtlServiceModuleT<ticker_module, service_name_resource> {
public:
    ~ticker_module() override;

    // The module's AppID, which keeps the "LocalService" value.
    static const WCHAR* GetAppId();
    // Runs the AppID's registrar script (register or remove).
    static HRESULT UpdateRegistryAppId(BOOL do_register);
    // The type library and the class registration of the ticker list, naming this program.
    HRESULT RegisterServer(BOOL register_type_library);
    HRESULT UnregisterServer(BOOL unregister_type_library);
    // The service's command when it is entered: the launcher that starts this program.
    std::wstring start_program_path();

    // The module's decision and run; when the run could not start (never registered, the
    // registration unreadable, registered as a service but not started by the service manager)
    // says on the error stream what is wrong and what to do. The result stays the module's.
    HRESULT Start(int show);
    // Log set-up, application header and console title, then the standard run.
    HRESULT Run(int show);
    // Sets the console title to "Nuv Ticker Service version " and the ProductVersion of the file.
    void set_version_title(std::string const& file);
    // Logs the ready line (the ports and the COM socket it serves on), then steps the wiring
    // object's event loop until it has seen WM_QUIT or a stop was recorded.
    void RunMessageLoop();
    HRESULT RegisterClassObjects(DWORD context, DWORD flags);
    HRESULT RevokeClassObjects();
    HRESULT InitializeSecurity();
    void ServiceMain(DWORD argc, LPWSTR* argv);
    // The stop control, also recorded, so that a stop that comes before the loop's thread can
    // take a WM_QUIT still ends the run.
    void OnStop();

    // Arms the program's stop route for the rest of the process: SIGINT, SIGTERM and SIGHUP that no
    // later handler takes (before the message loop's own handler is entered, during the
    // tear-down) are recorded instead of ending the process, and the message loop ends at once
    // when it finds a stop recorded. The signals are blocked in the calling thread, and so in
    // every thread made later: only the route's own thread takes them. Main thread, before
    // anything that needs a clean stop and before any other thread is made.
    static void arm_stop_route();

    // The root logger; set by the program main before WinMain.
    boost::shared_ptr<soul::line_logger> logger;
    // The port the tickertalk server listens on, for the ready line; set by the program main.
    int tickertalk_port = 0;

private:
    DWORD class_cookie_ = 0;
    bool run_started_ = false;
    bool class_registered_ = false;
};

// The exit status a process result leaves the process with: Linux keeps the low byte, so a
// failure whose low byte is 0 (an HRESULT, say) becomes 1, never success.
int process_exit_code(long result);
