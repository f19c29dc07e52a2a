// The program main of quellmar: registration runs and normal runs, the single-instance guard,
// the command-line options, and the process-wide objects (root logger, event loop, event server,
// wiring object, ticker registry, tickertalk server) around the service module's run. Main thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"

class app_core;
class tickers_interface;

namespace soul {
class listening_port_base;
}

// What the argument scan found.
struct registration_switches {
    bool registration = false;  // one of the registration switches
    bool elevated = false;      // "--elevated"
};

// argv[1] to argv[argc - 1], each compared whole after its ASCII letters are lowered, with
// "/regserver", "/unregserver", "/service", "-regserver", "-unregserver", "--regserver",
// "--unregserver", "-service", "--service", and with "--elevated".
registration_switches scan_registration_switches(int argc, wchar_t** argv);

// argv[1] to argv[argc - 1] as one parameter text that the elevated run splits back into the
// same arguments (each argument quoted as it needs).
std::wstring join_arguments(int argc, wchar_t** argv);

// Ends the process with "An instance of Nuv|Ticker Service is already running." and code 1
// when another process holds the instance semaphore, and with a line that says what failed and in
// which object folder (and code 1) when it cannot be made; else keeps it for the life of the
// process.
void ensure_single_instance();

// Stores the registry in the wiring object, makes the tickertalk server over it and listens on
// the port; a failure to listen leaves as an exception. The handle stops the listening when the
// program ends; the listening goes on while it is merely dropped.
boost::shared_ptr<soul::listening_port_base> start_tickertalk_server(int port, app_core* core,
                                                                     boost::shared_ptr<soul::logger_base> logger,
                                                                     boost::shared_ptr<tickers_interface> tickers);

// The program main; the result is the process's result (see process_exit_code).
int ticker_service_main(int argc, wchar_t** argv);
