/*
 * Gives SetConsoleCtrlHandler its meaning on POSIX stop signals. The entered handlers form one
 * stack that all threads share under a mutex. The first handler entered registers on_stop_signal
 * as a receiver of the stop-signal route, and the last one removed takes it off again. When
 * SIGINT, SIGTERM or SIGHUP arrives, the route calls on_stop_signal on its own thread, which
 * offers the event to the handlers newest first. If none returns TRUE, it drops every handler and
 * raises the signal again.
 */
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "pal/console.h"
#include "pal/errors.h"
#include "console/stop_signals.h"

namespace {

struct control_handlers {
    pal::mutex lock;
    std::vector<PHANDLER_ROUTINE> entered GUARDED_BY(lock);
    int receiver GUARDED_BY(lock) = 0;
};

control_handlers& handlers() {
    static control_handlers* h = new control_handlers;
    return *h;
}

void on_stop_signal(int signal_number) {
    std::vector<PHANDLER_ROUTINE> entered;
    {
        control_handlers& h = handlers();
        pal::lock_guard guard(h.lock);
        // The list is copied under the lock and the handlers are called outside it, so a handler
        // may itself call SetConsoleCtrlHandler without deadlock.
        entered = h.entered;
    }
    // SIGTERM and the hang-up (SIGHUP) close the console as far as the program can tell.
    const DWORD event = signal_number == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
    for (auto it = entered.rbegin(); it != entered.rend(); ++it)
        if ((*it)(event)) return;
    // Nobody took it: the signal does what it did before any handler was entered.
    control_handlers& h = handlers();
    {
        pal::lock_guard guard(h.lock);
        if (h.receiver != 0) pal::remove_stop_signal_receiver(h.receiver);
        h.receiver = 0;
        h.entered.clear();
    }
    ::raise(signal_number);
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    control_handlers& h = handlers();
    pal::lock_guard guard(h.lock);
    if (add) {
        if (h.entered.empty()) {
            h.receiver = pal::add_stop_signal_receiver(on_stop_signal);
            if (h.receiver == 0) {
                pal::set_last_error_from_errno(errno);
                return FALSE;
            }
        }
        h.entered.push_back(handler);
        return TRUE;
    }
    // Only the newest entry of the handler is removed, so a handler entered twice needs two
    // removals.
    auto found = std::find(h.entered.rbegin(), h.entered.rend(), handler);
    if (found == h.entered.rend()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    h.entered.erase(std::next(found).base());
    if (h.entered.empty()) {
        pal::remove_stop_signal_receiver(h.receiver);
        h.receiver = 0;
    }
    return TRUE;
}
