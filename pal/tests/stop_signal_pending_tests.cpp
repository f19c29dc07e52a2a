// A stop that comes before the route for SIGINT, SIGTERM and SIGHUP exists: a program holds the
// signals blocked from its start, and the route takes up what waited once it is set up; a SIGINT
// or SIGHUP the program ignored from its start stays ignored. A program of its own, so that the
// route is set up here, with signals already waiting.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "support/noted_control_events.h"

using noted_control_events::note_control_event;
using noted_control_events::seen;

namespace {

// Waits until the handler has seen `count` events; false when it does not within the time.
bool wait_for_events(std::size_t count) {
    return noted_control_events::wait_until(
        [count](std::vector<DWORD> const& events) { return events.size() >= count; });
}

// The stop signals blocked in this thread while the object lives.
struct stop_signals_blocked {
    sigset_t previous;
    stop_signals_blocked() {
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        sigaddset(&stop_signals, SIGHUP);
        BOOST_REQUIRE(pthread_sigmask(SIG_BLOCK, &stop_signals, &previous) == 0);
    }
    ~stop_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

}  // namespace

// The route does not exist yet when SIGINT, SIGTERM and SIGHUP, all ignored since the start,
// come blocked: SIGTERM is handed to the handler when the route is set up; SIGINT and SIGHUP are
// dropped, then and later (signals reach the handlers in the order they are taken, SIGHUP and
// SIGINT before SIGTERM when all wait, and a signal sent later after those sent before). The last
// handler gone, all three are ignored again; a SIGINT the process no longer ignores reaches the
// next first handler, the third event of all.
BOOST_AUTO_TEST_CASE(a_stop_that_waited_for_the_route_reaches_the_handler_and_an_ignored_sigint_stays_ignored) {
    const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before[3] = {};
    for (int i = 0; i < 3; ++i) BOOST_REQUIRE(::sigaction(stop_signals[i], &ignore, &before[i]) == 0);
    {
        stop_signals_blocked blocked;
        for (int signal_number : stop_signals) ::kill(::getpid(), signal_number);
        BOOST_REQUIRE(SetConsoleCtrlHandler(note_control_event, TRUE));
        BOOST_TEST_REQUIRE(wait_for_events(1));
        for (int signal_number : stop_signals) ::kill(::getpid(), signal_number);
        BOOST_TEST_REQUIRE(wait_for_events(2));
        BOOST_TEST(SetConsoleCtrlHandler(note_control_event, FALSE));
    }
    for (int signal_number : stop_signals) {
        struct sigaction now {};
        BOOST_REQUIRE(::sigaction(signal_number, nullptr, &now) == 0);
        BOOST_TEST((now.sa_handler == SIG_IGN), "signal " << signal_number);
    }

    for (int i = 0; i < 3; ++i) BOOST_REQUIRE(::sigaction(stop_signals[i], &before[i], nullptr) == 0);
    BOOST_REQUIRE(SetConsoleCtrlHandler(note_control_event, TRUE));
    ::kill(::getpid(), SIGINT);
    BOOST_TEST_REQUIRE(noted_control_events::wait_until(
        [](std::vector<DWORD> const& events) { return !events.empty() && events.back() == CTRL_C_EVENT; }));
    // Only the two SIGTERMs came before it: an ignored SIGINT or SIGHUP taken up would be there
    // too.
    BOOST_TEST(seen() == (std::vector<DWORD>{CTRL_CLOSE_EVENT, CTRL_CLOSE_EVENT, CTRL_C_EVENT}));
    BOOST_TEST(SetConsoleCtrlHandler(note_control_event, FALSE));
}
