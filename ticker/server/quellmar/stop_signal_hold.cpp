#include "stop_signal_hold.hpp"

#include <signal.h>

namespace {

// Written by the first hold, before the program's own static objects and any other thread.
sigset_t mask_before_hold;
bool held = false;

}  // namespace

void hold_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stop_signals, &before);
    if (held) return;
    mask_before_hold = before;
    held = true;
}

void release_stop_signals() {
    if (!held) return;
    held = false;
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
