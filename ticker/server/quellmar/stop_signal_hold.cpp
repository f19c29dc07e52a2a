/*
 * Blocks or unblocks SIGINT, SIGTERM and SIGHUP together in the calling thread's mask through one
 * helper.
 */
#include "stop_signal_hold.hpp"

#include <signal.h>

namespace {

void change_stop_signals(int how) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // No old mask is kept, so a release unblocks all three however they were blocked before.
    sigprocmask(how, &stop_signals, nullptr);
}

}  // namespace

void hold_stop_signals() {
    change_stop_signals(SIG_BLOCK);
}

void release_stop_signals() {
    change_stop_signals(SIG_UNBLOCK);
}
