#include "ticker_service_main.hpp"

#include <cstdlib>
#include <iostream>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/program_options.hpp>

#include "channels/everyone_security_attributes.hpp"
#include "channels/service_instance_name.hpp"
#include "launcher_path.hpp"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "service/port_failure.hpp"
#include "service/ticker_manager.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/debug_log_target.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/net/listening_port_base.hpp"
#include "soul/os/module_info.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/os_version.hpp"
#include "soul/os/run_elevated.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/os/win32_error.hpp"
#include "stop_signal_hold.hpp"
#include "ticker_module.hpp"

namespace po = boost::program_options;

namespace {

const wchar_t* const registration_switch_words[] = {L"/regserver",    L"/unregserver", L"/service",
                                                    L"-regserver",    L"-unregserver", L"--regserver",
                                                    L"--unregserver", L"-service",     L"--service"};

std::wstring ascii_lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// The semaphore's handle, closed when the process ends its static objects.
boost::shared_ptr<void> single_instance;

// The argument with which COM starts a local server; it is no option of the program's own.
bool is_activation_marker(std::wstring const& argument) {
    const std::wstring lowered = ascii_lower(argument);
    return lowered == L"-embedding" || lowered == L"/embedding";
}

po::options_description option_description() {
    po::options_description description("Allowed options", 80);
    description.add_options()("help", "Shows this help message")("log-level", po::value<int>()->default_value(50),
                                                                 "The log level to use. A value in [0-100]")(
        "port", po::value<int>()->default_value(6301), "The port to bind the socket interface to.")(
        "ignore-inactive-kx-groups",
        "Ignore inactive Karvex groups. Groups that have a field called 'active' with value '0' will be ignored")(
        "RegServer", "Register Ticker Service to run as a server in a console")(
        "UnregServer",
        "Remove the Ticker Service from the registry. Only valid when Ticker Service is registered as a server.")(
        "Service", "Register Ticker Service to run as a service")(
        "elevated",
        "Used internally by Ticker Service on Windows Vista to indicate whether Ticker Service has elevated "
        "privileges or not. This parameter is not meant to be set by the user.");
    return description;
}

// The registration run: in an elevated run of the program, or here when this is one.
int register_or_unregister(ticker_module& module, int argc, wchar_t** argv, bool elevated) {
    int result = 0;
    if (soul::osutil::win32::is_vista_or_later() && !elevated) {
        const soul::osutil::win32::module_info program = soul::osutil::win32::current_module_info();
        try {
            // The elevated run goes through the launcher too, as every start of the program does.
            result = static_cast<int>(soul::osutil::win32::run_elevated(launcher_path(), program.directory,
                                                                        join_arguments(argc, argv) + L" --elevated"));
        } catch (soul::osutil::win32::win32_error const& failure) {
            std::cerr << failure.what() << "\n";
            return -1;
        }
    } else {
        result = module.WinMain(1);
    }
    if (result != 0) {
        std::cerr << "An error occured while trying to register or "
                  << "un register Ticker Service:\n";
        soul::osutil::win32::format_win32_error(std::cerr, static_cast<DWORD>(result));
    }
    return result;
}

}  // namespace

registration_switches scan_registration_switches(int argc, wchar_t** argv) {
    registration_switches found;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = ascii_lower(argv[i]);
        for (const wchar_t* word : registration_switch_words)
            if (argument == word) found.registration = true;
        if (argument == L"--elevated") found.elevated = true;
    }
    return found;
}

std::wstring join_arguments(int argc, wchar_t** argv) {
    return pal::join_command_line(std::vector<std::wstring>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)));
}

void ensure_single_instance() {
    everyone_security_attributes everyone;
    HANDLE semaphore = CreateSemaphoreA(&everyone, 0, 64, service_instance_name);
    const DWORD error = GetLastError();
    if (semaphore != nullptr && error != ERROR_ALREADY_EXISTS) {
        single_instance.reset(semaphore, CloseHandle);
        return;
    }
    if (semaphore != nullptr) {
        CloseHandle(semaphore);
        std::cerr << "An instance of Nuv|Ticker Service is already running." << std::endl;
    } else {
        // No other instance was seen: what stood in the way is said, and where.
        std::cerr << "quellmar: "
                  << soul::one_line(soul::osutil::win32::win32_error_message(
                         std::string("the single-instance object ") + service_instance_name +
                             " cannot be made in the object folder " + pal::named_object_folder(),
                         error))
                  << std::endl;
    }
    std::exit(1);
}

boost::shared_ptr<soul::listening_port_base> start_tickertalk_server(int port, app_core* core,
                                                                     boost::shared_ptr<soul::logger_base> logger,
                                                                     boost::shared_ptr<tickers_interface> tickers) {
    core->attach(tickers, boost::make_shared<tickertalk_factory>(logger, core->loop().get(), tickers.get()));
    return soul::listen_tcp(core->loop(), port, core->tickertalk());
}

int ticker_service_main(int argc, wchar_t** argv) {
    ticker_module module;
    module.logger = boost::make_shared<soul::line_logger>("", soul::level::trace, boost::shared_ptr<soul::timer>());
    boost::shared_ptr<soul::debug_log_target> first_debug_target = boost::make_shared<soul::debug_log_target>();
    module.logger->construct_debug_log_target(first_debug_target);
    module.logger->set_log_target(boost::make_shared<soul::debug_log_target>());

    const registration_switches switches = scan_registration_switches(argc, argv);
    // A registration run has no stop route: a stop ends it as any program's would.
    if (switches.registration) {
        release_stop_signals();
        return register_or_unregister(module, argc, argv, switches.elevated);
    }

    // From here a stop by signal ends the run through the loop, or is kept until the loop runs.
    ticker_module::arm_stop_route();
    ensure_single_instance();

    const po::options_description description = option_description();
    po::variables_map options;
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i)
        if (!is_activation_marker(argv[i])) arguments.push_back(argv[i]);
    try {
        po::store(po::wcommand_line_parser(arguments).options(description).run(), options);
        po::notify(options);
    } catch (po::invalid_option_value const& failure) {
        std::cout << "A specified option has an invalid value: " << failure.what() << "\n\n"
                  << description << std::endl;
        return -1;
    } catch (po::error const& failure) {
        // An unknown option, and every other command line the parser refuses.
        std::cout << "Error: " << failure.what() << "\n\n" << description << std::endl;
        return -1;
    }
    if (options.count("help")) {
        std::cout << description << "\n";
        return 1;
    }
    const int level = options["log-level"].as<int>();
    if (static_cast<unsigned int>(level) > 100u) {
        std::cout << "Log level must be in [0-100]" << std::endl;
        return -1;
    }
    module.logger->set_accepted_level(log_level(level));
    const int port = options["port"].as<int>();
    if (port < 0 || port > 65535) {
        std::cout << "Port must be in [0-65535]" << std::endl;
        return -1;
    }
    const bool ignore_inactive = options.count("ignore-inactive-kx-groups") != 0;

    int result = 0;
    {
        soul::asyncore loop(module.logger->create_sublogger("asyncore", soul::level::parent));
        boost::shared_ptr<soul::asyncore> shared_loop = loop.get_shared_ptr();
        boost::shared_ptr<event_server_instance> event_server = boost::make_shared<event_server_instance>(
            shared_loop, module.logger->create_sublogger("event_server", log_level(level)));
        boost::shared_ptr<app_core> core =
            boost::make_shared<app_core>(shared_loop, event_server, module.logger, port, ignore_inactive);
        set_process_app_core(core);
        boost::shared_ptr<ticker_manager> registry = boost::make_shared<ticker_manager>(core);
        boost::shared_ptr<soul::listening_port_base> tickertalk_listening;
        try {
            tickertalk_listening = start_tickertalk_server(
                port, core.get(), module.logger->create_sublogger("tickertalk", log_level(level)), registry);
        } catch (soul::net::bind_failed const& failure) {
            std::cerr << tickertalk_port_failure("quellmar", port, soul::one_line(failure.what()));
            result = 1;
        }

        if (tickertalk_listening) {
            module.tickertalk_port = tickertalk_listening->get_host().port;

            // Never released: the module does not end the loop when its last COM client goes.
            module.Lock();
            result = module.WinMain(1);

            // No request may reach what goes below: the tickertalk port stops accepting, and the
            // release first makes its connections drop what they have not answered. The registry
            // and the wiring object hold each other: the tickers, their suppliers and their named
            // objects go here, before the loop their suppliers wait on, also while a COM client
            // still holds the ticker list (and with it the registry).
            tickertalk_listening->dispose();
            tickertalk_listening.reset();
        }
        release_app_core(core);
        registry->delete_all_tickers();
        registry.reset();
        event_server.reset();
        shared_loop.reset();
    }
    first_debug_target.reset();
    return result;
}
