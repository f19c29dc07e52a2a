// The layer's I/O thread: one epoll set, level-triggered, watching the sockets that have
// overlapped requests pending, and performing their requests when they turn ready.
// Any thread may change what is watched (holding the socket's lock while it does).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "annotated_mutex.h"
#include "pal/types.h"

namespace pal {

class socket_object;

class io_poller {
public:
    // The process's poller, its thread started at the first call. When the start fails, the
    // result is null with errno, and the next call tries again.
    static io_poller* instance();

    // Watches the descriptor for `events` (EPOLLIN, EPOLLOUT), reporting to `socket`;
    // `already_watched` says whether to add it or change it. False with errno on failure.
    bool watch(int descriptor, std::uint32_t events, socket_object* socket, bool already_watched);
    void stop_watching(int descriptor);
    // Keeps a closed socket alive until the thread is done with events fetched before now.
    void retire(std::shared_ptr<socket_object> socket);

private:
    io_poller(int epoll_descriptor, int wake_descriptor);
    // Makes the epoll set and starts the thread; null with errno on failure.
    static io_poller* start();
    void run();

    const int epoll_descriptor_;
    const int wake_descriptor_;
    mutex retired_mutex_;
    std::vector<std::shared_ptr<socket_object>> retired_ GUARDED_BY(retired_mutex_);
};

// Windows error for a failure to start the poller or to watch a descriptor: a shortage of
// system resources (1450, or 8 for memory), never a request in progress.
DWORD io_poller_error(int error_number);

// Test hooks: the next `count` starts of the I/O thread (or calls of watch) fail with errno
// `error_number` before anything is made, as when the system refuses a thread or a watch.
void fail_io_poller_starts(int count, int error_number);
void fail_io_poller_watches(int count, int error_number);

}  // namespace pal
