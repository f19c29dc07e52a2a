#include "stop_signal_watcher.hpp"

#include <pthread.h>

namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked, an ignored signal would be kept for sigwait: through nohup the hang-up stays
    // unheard.
    struct sigaction hang_up {};
    if (sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN) sigaddset(&signals, SIGHUP);
    return signals;
}

}  // namespace

void stop_signal_watcher::block_stop_signals() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

stop_signal_watcher::stop_signal_watcher() : target_thread_(GetCurrentThreadId()) {
    block_stop_signals();
    // A thread has a message queue once it has looked at it; a message posted before that is lost.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    waiter_ = std::thread(&stop_signal_watcher::wait_for_signal, this);
}

stop_signal_watcher::~stop_signal_watcher() {
    closing_ = true;
    // The waiter takes this signal itself and, seeing closing set, posts nothing. When it has
    // already taken a real one, the signal stays pending on a thread that is ending, unheard.
    if (received_.load() == 0) pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
}

void stop_signal_watcher::wait_for_signal() {
    const sigset_t signals = stop_signals();
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {}
    if (closing_.load()) return;
    received_ = taken;
    PostThreadMessageW(target_thread_, WM_QUIT, 0, 0);
}
