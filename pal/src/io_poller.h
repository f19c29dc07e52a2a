// The layer's I/O thread: one epoll set, level-triggered, watching the sockets that have
// overlapped requests pending, and performing their requests when they turn ready.
// Any thread may change what is watched (holding the socket's lock while it does).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pal {

class socket_object;

class io_poller {
public:
    // The process's poller, its thread started at the first call; null with errno when it
    // could not be started.
    static io_poller* instance();

    // Watches the descriptor for `events` (EPOLLIN, EPOLLOUT), reporting to `socket`;
    // `already_watched` says whether to add it or change it. False with errno on failure.
    bool watch(int descriptor, std::uint32_t events, socket_object* socket, bool already_watched);
    void stop_watching(int descriptor);
    // Keeps a closed socket alive until the thread is done with events fetched before now.
    void retire(std::shared_ptr<socket_object> socket);

private:
    io_poller(int epoll_descriptor, int wake_descriptor);
    void run();

    const int epoll_descriptor_;
    const int wake_descriptor_;
    std::mutex retired_mutex_;
    std::vector<std::shared_ptr<socket_object>> retired_;
};

}  // namespace pal
