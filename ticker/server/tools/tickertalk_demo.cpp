// tickertalk_demo: runs the ticker service's parts on one event loop, wired as the service wires
// them: the ticker registry, the tickertalk server and the event server, logging to the console.
// It ends cleanly on SIGINT, SIGTERM or SIGHUP. Everything but the signal watcher runs on the main
// thread.
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "service/port_failure.hpp"
#include "service/ready_line.hpp"
#include "service/ticker_manager.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/net/listening_port_base.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/socket_error.hpp"
#include "standard_output_log_target.hpp"
#include "stop_signal_watcher.hpp"

namespace {

const char usage_text[] =
    "Usage: tickertalk_demo [--port N] [--event-port N] [--log-level LEVEL] [--partial-line-bound MS]\n"
    "Runs the ticker registry, the tickertalk server and the event server on one event loop,\n"
    "logging to the standard output, until SIGINT (Ctrl-C), SIGTERM or SIGHUP (the terminal's\n"
    "hang-up; not when started through nohup) ends it.\n"
    "\n"
    "Options:\n"
    "  --port N             the tickertalk port, 0 to 65535 (default 6301; 0: one the system\n"
    "                       chooses, shown in the ready line)\n"
    "  --event-port N       the event server's port, 0 to 65535 (default 6300; 0: one the\n"
    "                       system chooses, shown in the ready line)\n"
    "  --log-level LEVEL    records of this level and more severe ones are logged, 0 to 100\n"
    "                       (default 50; 95 traces the loop)\n"
    "  --partial-line-bound MS\n"
    "                       a client whose request stays unfinished this many milliseconds\n"
    "                       is closed, 1 to 999999 (default 60000); a test shortens it\n"
    "  --help               show this text\n"
    "\n"
    "When the event server cannot listen, the demo says so and runs without it. Once it serves, it\n"
    "logs \"Ready: tickertalk on port N, event server on port M\" (level 40).\n"
    "The tickers' named objects are those of the folder $PAL_OBJECT_DIR (default\n"
    "/run/pal-objects for root, else $XDG_RUNTIME_DIR/pal-objects, else ~/.local/share/pal/objects),\n"
    "where channel_reader finds them.\n"
    "\n"
    "Exit status: 0 after a signal ended it, 1 when the tickertalk port cannot be opened,\n"
    "2 for a wrong command line.\n";

struct options {
    int port = 6301;
    int event_port = 6300;
    int log_level = 50;
    int partial_line_bound = static_cast<int>(soul::tcp_connection_base::default_partial_line_bound_milliseconds);
};

// A whole number in [lowest, highest], written in decimal digits only.
bool parse_number(std::string const& text, int lowest, int highest, int& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (number < lowest || number > highest) return false;
    value = static_cast<int>(number);
    return true;
}

// The options that take a whole number: their ranges and where their values go.
struct number_option {
    const char* name;
    int lowest;
    int highest;
    int options::*value;
};
const number_option number_options[] = {
    {"--port", 0, 65535, &options::port},
    {"--event-port", 0, 65535, &options::event_port},
    {"--log-level", 0, 100, &options::log_level},
    {"--partial-line-bound", 1, 999999, &options::partial_line_bound},
};

// Parses the command line; false (after writing the reason) when it is wrong.
bool parse(int argc, char** argv, options& chosen, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            help = true;
            continue;
        }
        number_option const* option = nullptr;
        for (number_option const& row : number_options)
            if (argument == row.name) option = &row;
        if (option == nullptr) {
            std::cerr << "tickertalk_demo: unknown argument '" << argument << "'\n";
            return false;
        }
        if (i + 1 >= argc) {
            std::cerr << "tickertalk_demo: " << argument << " needs a value\n";
            return false;
        }
        const std::string value = argv[++i];
        if (!parse_number(value, option->lowest, option->highest, chosen.*option->value)) {
            std::cerr << "tickertalk_demo: " << argument << " must be a whole number from " << option->lowest << " to "
                      << option->highest << ", not '" << value << "'\n";
            return false;
        }
    }
    return true;
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

int run(options const& chosen, stop_signal_watcher const& signals) {
    soul::tcp_connection_base::set_partial_line_bound_milliseconds(
        static_cast<unsigned long>(chosen.partial_line_bound));
    // The root logger and its console target; every part logs through a sub-logger of it.
    boost::shared_ptr<soul::line_logger> root =
        boost::make_shared<soul::line_logger>("", log_level(chosen.log_level), boost::shared_ptr<soul::timer>());
    root->set_log_target(boost::make_shared<standard_output_log_target>());

    // Made in the service's order; torn down below in the order that lets each part go while
    // the loop it uses still stands.
    soul::asyncore loop(root->create_sublogger("asyncore", soul::level::parent));
    boost::shared_ptr<soul::asyncore> shared_loop = loop.get_shared_ptr();
    boost::shared_ptr<event_server_instance> event_server = boost::make_shared<event_server_instance>(
        shared_loop, root->create_sublogger("event_server", log_level(chosen.log_level)),
        std::to_string(chosen.event_port));
    boost::shared_ptr<app_core> core =
        boost::make_shared<app_core>(shared_loop, event_server, root, chosen.port, false);
    set_process_app_core(core);
    boost::shared_ptr<ticker_manager> registry = boost::make_shared<ticker_manager>(core);
    core->attach(registry,
                 boost::make_shared<tickertalk_factory>(
                     root->create_sublogger("tickertalk", log_level(chosen.log_level)), &loop, registry.get()));

    boost::shared_ptr<soul::listening_port_base> listening;
    int result = 0;
    try {
        listening = soul::listen_tcp(shared_loop, chosen.port, core->tickertalk());
    } catch (soul::net::bind_failed const& failure) {
        std::cerr << tickertalk_port_failure("tickertalk_demo", chosen.port, soul::one_line(failure.what()));
        result = 1;
    } catch (std::exception const& failure) {
        std::cerr << "tickertalk_demo: cannot listen on tickertalk port " << chosen.port << ": "
                  << soul::one_line(failure.what()) << "\n";
        result = 1;
    }

    if (listening) {
        SOUL_LOG(root, soul::level::info) << ready_line(listening->get_host().port, event_server->listening_port(), "");
        // As the service's message loop: every step waits without limit, an exception that
        // leaves a step is logged and the loop goes on; WM_QUIT ends it.
        while (!loop.quit_signalled()) {
            try {
                loop.process(INFINITE);
            } catch (std::exception const& failure) {
                SOUL_LOG(root, soul::level::error)
                    << "Exception in the message loop: " << soul::one_line(failure.what()) << "\n";
            }
        }
        SOUL_LOG(root, soul::level::info) << "Got " << signal_name(signals.received_signal()) << ".\n";
        SOUL_LOG(root, soul::level::info) << "Message loop stopped.\n";
        listening->dispose();
        listening.reset();
    }

    // The registry and the core hold each other: break that first, so that the tickers, their
    // suppliers and their named objects go now, before the loop their suppliers wait on.
    release_app_core(core);
    registry.reset();
    event_server.reset();
    shared_loop.reset();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that no thread of the program is ever interrupted by them.
    stop_signal_watcher::block_stop_signals();
    // A log reader that goes away must not end the program in the middle of a line.
    ::signal(SIGPIPE, SIG_IGN);

    options chosen;
    bool help = false;
    if (!parse(argc, argv, chosen, help)) {
        std::cerr << usage_text;
        return 2;
    }
    if (help) {
        std::cout << usage_text;
        return 0;
    }
    try {
        stop_signal_watcher signals;
        return run(chosen, signals);
    } catch (std::exception const& failure) {
        std::cerr << "tickertalk_demo: " << soul::one_line(failure.what()) << "\n";
        return 1;
    }
}
