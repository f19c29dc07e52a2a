// stop_signal_watcher: turns SIGINT, SIGTERM and SIGHUP (the terminal's hang-up) into a WM_QUIT
// posted to one thread's message queue. No signal handler runs: the signals are blocked in every
// thread (block_stop_signals must run before the program starts any thread) and a thread of the
// watcher takes them with sigwait. A SIGHUP the program was started with ignored (nohup) is left
// ignored. Made and destroyed on the thread whose queue gets the message.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

#include "pal/windows.h"

class stop_signal_watcher {
public:
    // Blocks the stop signals for the calling thread and every thread it starts later.
    static void block_stop_signals();

    // Gives the calling thread its message queue and starts waiting for the signals; the first
    // one posts WM_QUIT to the calling thread.
    stop_signal_watcher();
    // Ends the waiting thread when no signal came.
    ~stop_signal_watcher();

    stop_signal_watcher(stop_signal_watcher const&) = delete;
    stop_signal_watcher& operator=(stop_signal_watcher const&) = delete;

    // The signal that was turned into WM_QUIT, 0 while none has come.
    int received_signal() const { return received_.load(); }

private:
    void wait_for_signal();

    DWORD target_thread_;
    std::atomic<int> received_{0};
    std::atomic<bool> closing_{false};
    std::thread waiter_;
};
