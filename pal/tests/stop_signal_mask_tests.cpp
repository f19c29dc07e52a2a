// A program may block SIGINT, SIGTERM and SIGHUP in its own threads, so that none of them is ever
// interrupted by a stop: the route's thread still takes them and calls the handlers. A program of
// its own, so that the route is set up here, with the signals already blocked.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "support/noted_control_events.h"

using noted_control_events::note_control_event;

BOOST_AUTO_TEST_CASE(stop_signals_blocked_in_the_program_s_threads_still_reach_the_handlers) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigset_t previous;
    BOOST_REQUIRE(pthread_sigmask(SIG_BLOCK, &stop_signals, &previous) == 0);
    // The route's thread is made now, while this thread blocks the signals.
    BOOST_REQUIRE(SetConsoleCtrlHandler(note_control_event, TRUE));
    const struct {
        int signal_number;
        DWORD event;
    } rows[] = {{SIGTERM, CTRL_CLOSE_EVENT}, {SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}};
    for (const auto& row : rows) {
        ::kill(::getpid(), row.signal_number);
        BOOST_TEST_REQUIRE(noted_control_events::wait_until(
            [&](std::vector<DWORD> const& events) { return !events.empty() && events.back() == row.event; }));
    }
    BOOST_TEST(SetConsoleCtrlHandler(note_control_event, FALSE));
    BOOST_TEST(pthread_sigmask(SIG_SETMASK, &previous, nullptr) == 0);
}
