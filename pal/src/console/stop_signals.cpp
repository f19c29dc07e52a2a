#include "console/stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "base/annotated_mutex.h"

namespace pal {

namespace {

const int routed_signals[] = {SIGINT, SIGTERM, SIGHUP};
const int routed_count = sizeof routed_signals / sizeof routed_signals[0];

struct route {
    mutex lock;
    std::vector<std::pair<int, std::function<void(int)>>> receivers GUARDED_BY(lock);
    int next_id GUARDED_BY(lock) = 1;
    int pipe_ends[2] GUARDED_BY(lock) = {-1, -1};
    bool reader_started GUARDED_BY(lock) = false;
    struct sigaction previous[routed_count] GUARDED_BY(lock);
};

route& the_route() {
    // Never destroyed: the reading thread and a late signal may outlive static destruction.
    static route* r = new route;
    return *r;
}

// Lock-free, so the handler may read it.
std::atomic<int> signal_pipe_write_end{-1};

void on_signal(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe drops the signal: enough of them are already waiting to be handled.
    const int write_end = signal_pipe_write_end.load();
    if (write_end >= 0) (void)::write(write_end, &byte, 1);
    errno = saved;
}

void read_signals(int read_end) {
    // This thread takes the signals even where the program blocks them in its other threads, so
    // that they reach the route through a thread that waits for nothing else.
    sigset_t routed;
    sigemptyset(&routed);
    for (int signal_number : routed_signals) sigaddset(&routed, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &routed, nullptr);
    for (;;) {
        // Waits in poll, not in read: a sanitizer's runtime may hold back a signal handler for a
        // thread blocked in read until the read returns, which here would be never.
        struct pollfd readable = {read_end, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(read_end, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        std::function<void(int)> receiver;
        {
            route& r = the_route();
            lock_guard guard(r.lock);
            if (!r.receivers.empty()) receiver = r.receivers.back().second;
        }
        if (receiver)
            receiver(byte);
        else
            // The last receiver went after the signal came: it gets the action it has now.
            ::raise(byte);
    }
}

}  // namespace

int add_stop_signal_receiver(std::function<void(int)> receiver) {
    route& r = the_route();
    lock_guard guard(r.lock);
    if (r.pipe_ends[1] < 0) {
        if (::pipe2(r.pipe_ends, O_CLOEXEC) != 0) return 0;
        ::fcntl(r.pipe_ends[1], F_SETFL, O_NONBLOCK);
        signal_pipe_write_end = r.pipe_ends[1];
    }
    if (r.receivers.empty()) {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < routed_count; ++i) {
            ::sigaction(routed_signals[i], nullptr, &r.previous[i]);
            // A SIGINT or SIGHUP the process ignores stays ignored: a program started with SIGINT
            // ignored, as a script's background job is, is not meant to be stopped by Ctrl-C, nor
            // one started through nohup by the hang-up. SIGTERM, the stop of a service manager or
            // an operator, is taken whatever the process was started with.
            if (routed_signals[i] == SIGTERM || r.previous[i].sa_handler != SIG_IGN)
                ::sigaction(routed_signals[i], &action, nullptr);
        }
    }
    // The thread comes after the handlers: a signal that waited, blocked, for the route reaches
    // the handler when the thread takes it, never the action from before.
    if (!r.reader_started) {
        // The thread lives as long as the process; it holds nothing but the pipe.
        std::thread(read_signals, r.pipe_ends[0]).detach();
        r.reader_started = true;
    }
    const int id = r.next_id++;
    r.receivers.emplace_back(id, std::move(receiver));
    return id;
}

void remove_stop_signal_receiver(int id) {
    route& r = the_route();
    lock_guard guard(r.lock);
    for (auto it = r.receivers.begin(); it != r.receivers.end(); ++it)
        if (it->first == id) {
            r.receivers.erase(it);
            if (r.receivers.empty())
                for (int i = 0; i < routed_count; ++i) ::sigaction(routed_signals[i], &r.previous[i], nullptr);
            return;
        }
}

}  // namespace pal
