#include "ticker_module.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <boost/make_shared.hpp>

#include "com/quellmar_type_library.hpp"
#include "com/quellmars.hpp"
#include "launcher_path.hpp"
#include "stop_signal_hold.hpp"
#include "pal/com_server_socket.h"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "service/ready_line.hpp"
#include "soul/os/application_header.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/console_log_target.hpp"
#include "soul/os/fileutil.hpp"
#include "soul/os/win32_error.hpp"
#include "soul/log/peer_text.hpp"

PAL_STRING_RESOURCE(100, L"Quellmar")

namespace {

const char wrong_identity_warning[] =
    "\nWarning: While starting service module:\n"
    "    _Module.RegisterClassObjects returned\n"
    "    CO_E_WRONG_SERVER_IDENTITY\n"
    "    To protect against spoofing with untrusted code, the code\n"
    "    must be run under the identity it was registered with.  To\n"
    "    run code as a standalone process, unregister it as a\n"
    "    system service.\n"
    "\n"
    "    To run as a service, register with:\n"
    "        quellmar --Service\n"
    "    To run as an application, register with:\n"
    "        quellmar --RegServer\n"
    "\n";

// A stop that came when no loop could take it yet is recorded, and the loop reads the record
// before each step. The loop names its thread before its first look, and a stop wakes that
// thread after recording: whichever comes first, the loop sees the record or the wake-up.
std::atomic<bool> stop_recorded{false};
std::atomic<DWORD> loop_thread{0};

void record_stop() {
    stop_recorded = true;
    const DWORD thread = loop_thread;
    if (thread != 0) PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

BOOL record_stop_signal(DWORD) {
    record_stop();
    return TRUE;
}

// The first part of the registry on the way to the module's AppID key that is there but is no
// folder (a file where a root or another key belongs); empty when there is none.
std::string registry_part_in_the_way(std::string const& registry) {
    const std::string value_file = pal::registry_value_file(
        HKEY_CLASSES_ROOT, std::string("AppID\\") + quellmar_server::module_app_id, "LocalService");
    if (value_file.compare(0, registry.size(), registry) != 0) return std::string();
    const std::string key_folder = value_file.substr(0, value_file.find_last_of('/'));
    for (std::size_t end = key_folder.find('/', registry.size() + 1);; end = key_folder.find('/', end + 1)) {
        const std::string part = key_folder.substr(0, end);
        std::error_code ignored;
        const std::filesystem::file_status status = std::filesystem::symlink_status(part, ignored);
        if (!std::filesystem::exists(status)) return std::string();
        if (!std::filesystem::is_directory(status)) return part;
        if (end == std::string::npos) return std::string();
    }
}

// What a run that could not start tells the person who started it: its result alone says little.
void explain_start_failure(HRESULT result, bool service) {
    const std::string folder = pal::registry_folder();
    std::error_code ignored;
    std::string in_the_way;
    if (service && static_cast<DWORD>(result) == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        std::cerr << "quellmar: registered as a service: start it with systemctl start quellmar, or register it "
                     "with quellmar --RegServer to run it by hand\n";
    else if (!std::filesystem::is_directory(folder, ignored))
        std::cerr << "quellmar: the registry folder " << folder
                  << " is not a folder, so the program's registration cannot be read: remove what is there, or set "
                     "PAL_REGISTRY_DIR to another folder\n";
    else if (static_cast<DWORD>(result) == ERROR_FILE_NOT_FOUND &&
             !(in_the_way = registry_part_in_the_way(folder)).empty())
        // A key that cannot be reached is not the same as a registration that was never made.
        std::cerr << "quellmar: the registry in " << folder << " holds a file where a key's folder belongs ("
                  << in_the_way
                  << "), so the program's registration cannot be read: remove that file and register again (quellmar "
                     "--RegServer)\n";
    else if (static_cast<DWORD>(result) == ERROR_FILE_NOT_FOUND)
        std::cerr << "quellmar: not registered: run quellmar --RegServer (or quellmar --Service to run it as a "
                     "service)\n";
    else
        std::cerr << "quellmar: "
                  << soul::osutil::win32::win32_error_message(
                         "cannot read the program's registration in the registry folder " + folder,
                         static_cast<DWORD>(result))
                  << "\n";
}

// Writes the text to the descriptor, past the standard streams the logger has taken.
void write_whole(int descriptor, std::string const& text) {
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t put = ::write(descriptor, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        written += static_cast<std::size_t>(put);
    }
}

std::string module_path() {
    return pal::utf16_to_utf8(launcher_path());
}

}  // namespace

int process_exit_code(long result) {
    const int status = static_cast<int>(static_cast<unsigned long>(result) & 0xFFu);
    return status == 0 && result != 0 ? 1 : status;
}

ticker_module::~ticker_module() {
    // The standard streams must not lead into the logger once the module has let it go.
    if (logger) logger->free_hijacked_streams();
}

const WCHAR* ticker_module::GetAppId() {
    static const std::wstring app_id = pal::utf8_to_utf16(quellmar_server::module_app_id);
    return app_id.c_str();
}

HRESULT ticker_module::UpdateRegistryAppId(BOOL do_register) {
    return quellmar_server::register_app_id(module_path(), do_register != FALSE);
}

HRESULT ticker_module::RegisterServer(BOOL) {
    return quellmar_server::register_server(module_path(), true);
}

HRESULT ticker_module::UnregisterServer(BOOL) {
    return quellmar_server::register_server(module_path(), false);
}

std::wstring ticker_module::start_program_path() {
    return launcher_path();
}

HRESULT ticker_module::Start(int show) {
    const HRESULT result = CAtlServiceModuleT<ticker_module, service_name_resource>::Start(show);
    if (result != S_OK && !run_started_) explain_start_failure(result, m_bService);
    return result;
}

HRESULT ticker_module::Run(int show) {
    run_started_ = true;
    boost::shared_ptr<soul::console_log_target> console =
        boost::make_shared<soul::console_log_target>(logger->get_shared_timer());
    const soul::fileutil::internal_path directory =
        soul::fileutil::get_log_directory(QUELLMAR_LOG_COMPANY, QUELLMAR_LOG_APPLICATION);
    logger->construct_standard_log_targets("Ticker Service", directory, console, true, "ticker-", !m_bService);
    logger->hijack_standard_streams();
    soul::print_application_header("Nuv | Ticker Service", "ticker.ini");
    set_version_title("ticker.ini");
    return CAtlServiceModuleT<ticker_module, service_name_resource>::Run(show);
}

void ticker_module::set_version_title(std::string const& file) {
    std::string version;
    try {
        const std::map<std::string, std::string> settings = soul::fileutil::read_ini_file(file, "=");
        const auto found = settings.find("ProductVersion");
        if (found != settings.end()) version = found->second;
    } catch (soul::fileutil::settings_unavailable_error const&) {
        version = "0.0.0";
    }
    // The title is the text itself: the version comes from a file, so it never passes through a
    // format step.
    std::string title = "Nuv Ticker Service version " + version;
    // A service has no console, whatever its standard handles are (a terminal, when started by
    // hand under a stand-in service manager): its title is never sent.
    char previous[260];
    if (m_bService || GetConsoleTitleA(previous, sizeof previous) == 0) return;
    if (title.size() > sizeof previous - 1) title.resize(sizeof previous - 1);
    if (!SetConsoleTitleA(title.c_str()))
        SOUL_LOG(logger, soul::level::failure) << "SetConsoleTitle failed" << GetLastError() << "\n";
}

void ticker_module::RunMessageLoop() {
    SOUL_LOG(logger, soul::level::info) << "Starting message loop.\n";
    // The thread's queue exists before it is named, so a wake-up posted to it is never lost.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    loop_thread = GetCurrentThreadId();
    if (const boost::shared_ptr<app_core> core = lock_process_app_core()) {
        const std::string ready =
            ready_line(tickertalk_port, core->event_server() ? core->event_server()->listening_port() : 0,
                       class_registered_ ? pal::class_object_socket_path(CLSID_Quellmars) : std::string());
        SOUL_LOG(logger, soul::level::info) << ready;
        // A direct run says it on its standard output too: the console log shows the line on a
        // terminal, and where the output is a pipe or a file (a script waiting for the service)
        // the line is written there plain.
        if (!m_bService && !::isatty(STDOUT_FILENO)) write_whole(STDOUT_FILENO, ready);
    }
    for (;;) {
        // The module is made before the wiring object and is driven by the service framework,
        // which hands it nothing: it finds the loop through the process-wide reference, each
        // step anew. Without a wiring object (never set, or already let go) there is no loop
        // to run.
        const boost::shared_ptr<app_core> core = lock_process_app_core();
        if (!core || !core->loop() || core->loop()->quit_signalled() || stop_recorded) break;
        try {
            core->loop()->process(INFINITE);
        } catch (std::exception const& failure) {
            SOUL_LOG(logger, soul::level::info)
                << "C++ exception caught in main message loop.\n  What: " << soul::peer_text(failure.what()) << "\n";
        } catch (...) {
            SOUL_LOG(logger, soul::level::info) << "Exception of an unknown type caught in main message loop.\n";
        }
    }
    SOUL_LOG(logger, soul::level::info) << "Message loop stopped.\n----------------------------\nTicker service soft "
                                           "shutdown\n----------------------------\n";
}

void ticker_module::OnStop() {
    // Reported pending first, so that a loop the record ends never reports stopped before it.
    CAtlServiceModuleT<ticker_module, service_name_resource>::OnStop();
    record_stop();
}

void ticker_module::arm_stop_route() {
    if (!SetConsoleCtrlHandler(&record_stop_signal, TRUE))
        throw soul::osutil::win32::win32_error("SetConsoleCtrlHandler", GetLastError());
    // The threads made from here on inherit the block: the stop signals reach only the route's
    // own thread, which waits for them and nothing else.
    hold_stop_signals();
}

HRESULT ticker_module::RegisterClassObjects(DWORD context, DWORD flags) {
    IClassFactory* factory = nullptr;
    HRESULT result = pal::atl::make_class_object<CQuellmars>(&factory);
    if (SUCCEEDED(result)) {
        result = CoRegisterClassObject(CLSID_Quellmars, factory, context, flags, &class_cookie_);
        factory->Release();
        class_registered_ = SUCCEEDED(result);
    }
    if (SUCCEEDED(result)) return result;
    if (result == CO_E_WRONG_SERVER_IDENTITY) {
        SOUL_LOG(logger, soul::level::warning) << wrong_identity_warning;
        std::exit(1);
    }
    // A code without a system text leaves the line open: it is ended here, so it is a whole line.
    std::string text = soul::osutil::win32::win32_error_message("RegisterClassObjects", static_cast<DWORD>(result));
    if (text.empty() || text.back() != '\n') text += "\n";
    std::cerr << text;
    std::exit(process_exit_code(result));
}

HRESULT ticker_module::RevokeClassObjects() {
    if (!class_registered_) return S_OK;
    class_registered_ = false;
    return CoRevokeClassObject(class_cookie_);
}

HRESULT ticker_module::InitializeSecurity() {
    return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IMPERSONATE,
                                nullptr, EOAC_NONE, nullptr);
}

void ticker_module::ServiceMain(DWORD argc, LPWSTR* argv) {
    SOUL_LOG(logger, soul::level::info) << "---------------------------------\nTicker service started as "
                                           "SERVICE\n---------------------------------\nWith parameters:\n";
    try {
        CAtlServiceModuleT<ticker_module, service_name_resource>::ServiceMain(argc, argv);
    } catch (std::exception const& failure) {
        // Nothing may leave the service's thread: the run ends with a failure instead.
        std::cerr << "quellmar: " << failure.what() << std::endl;
        set_service_exit_code(static_cast<DWORD>(E_FAIL));
    }
}
