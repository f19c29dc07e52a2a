// quellmar: the ticker service program (a console program, a COM local server or a service).
#include <signal.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "descriptor_limit.hpp"
#include "pal/utf16.h"
#include "soul/os/one_line.hpp"
#include "stop_signal_hold.hpp"
#include "ticker_module.hpp"
#include "ticker_service_main.hpp"

namespace {

// The dynamic loader calls the program's preinit functions before any static object of a library
// or of the program is made: from here a stop waits for the program's stop route.
void hold_stop_signals_at_start(int, char**, char**) {
    hold_stop_signals();
}

__attribute__((section(".preinit_array"), used)) void (*hold_at_start)(int, char**,
                                                                       char**) = &hold_stop_signals_at_start;

}  // namespace

int main(int argc, char** argv) {
    // A log listener or tickertalk client that goes away must not end the service mid-write.
    ::signal(SIGPIPE, SIG_IGN);
    // Each tickertalk client and log listener holds a descriptor.
    raise_descriptor_limit();
    std::vector<std::wstring> wide(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) wide[static_cast<std::size_t>(i)] = pal::utf8_to_utf16(argv[i]);
    std::vector<wchar_t*> arguments;
    for (std::wstring& argument : wide) arguments.push_back(&argument[0]);
    arguments.push_back(nullptr);
    try {
        return process_exit_code(ticker_service_main(argc, arguments.data()));
    } catch (std::exception const& failure) {
        std::cerr << "quellmar: " << soul::one_line(failure.what()) << std::endl;
    } catch (...) {
        std::cerr << "quellmar: ended by an exception of an unknown type" << std::endl;
    }
    return 1;
}
