#include "io_poller.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "pal/types.h"
#include "socket_object.h"

namespace pal {

io_poller::io_poller(int epoll_descriptor, int wake_descriptor)
    : epoll_descriptor_(epoll_descriptor), wake_descriptor_(wake_descriptor) {}

io_poller* io_poller::instance() {
    static int start_error = 0;
    // Never destroyed: sockets may be closed by static destructors of other libraries.
    static io_poller* poller = []() -> io_poller* {
        int epoll_descriptor = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_descriptor < 0) {
            start_error = errno;
            return nullptr;
        }
        int wake_descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake_event{};
        wake_event.events = EPOLLIN;
        wake_event.data.ptr = nullptr;
        if (wake_descriptor < 0 || ::epoll_ctl(epoll_descriptor, EPOLL_CTL_ADD, wake_descriptor, &wake_event) != 0) {
            start_error = errno;
            if (wake_descriptor >= 0) ::close(wake_descriptor);
            ::close(epoll_descriptor);
            return nullptr;
        }
        io_poller* created = new io_poller(epoll_descriptor, wake_descriptor);
        // The thread takes no asynchronous signals: they belong to whoever handles them.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            std::thread(&io_poller::run, created).detach();
        } catch (const std::system_error& failure) {
            start_error = failure.code().value();
            created = nullptr;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return created;
    }();
    if (poller == nullptr) errno = start_error != 0 ? start_error : ENOMEM;
    return poller;
}

bool io_poller::watch(int descriptor, std::uint32_t events, socket_object* socket, bool already_watched) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = socket;
    return ::epoll_ctl(epoll_descriptor_, already_watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &event) == 0;
}

void io_poller::stop_watching(int descriptor) {
    epoll_event unused{};
    ::epoll_ctl(epoll_descriptor_, EPOLL_CTL_DEL, descriptor, &unused);
}

void io_poller::retire(std::shared_ptr<socket_object> socket) {
    {
        std::lock_guard<std::mutex> lock(retired_mutex_);
        retired_.push_back(std::move(socket));
    }
    const std::uint64_t one = 1;
    ssize_t written = ::write(wake_descriptor_, &one, sizeof one);
    (void)written;  // a full counter already wakes the thread
}

void io_poller::run() {
    const int batch_size = 64;
    epoll_event ready[batch_size];
    std::vector<HANDLE> events_to_set;
    events_to_set.reserve(batch_size);
    std::vector<std::shared_ptr<socket_object>> retired_now;
    for (;;) {
        // Sockets retired before this wait can appear in no batch it returns: free them.
        {
            std::lock_guard<std::mutex> lock(retired_mutex_);
            retired_now.swap(retired_);
        }
        retired_now.clear();
        int count = ::epoll_wait(epoll_descriptor_, ready, batch_size, -1);
        if (count < 0) continue;  // EINTR; nothing else can fail on a valid set
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.ptr == nullptr) {
                std::uint64_t value;
                ssize_t drained = ::read(wake_descriptor_, &value, sizeof value);
                (void)drained;
                continue;
            }
            static_cast<socket_object*>(ready[i].data.ptr)->on_ready(ready[i].events, events_to_set);
        }
        // Requests usually share one event (their port's): set each distinct one once per batch.
        for (std::size_t k = 0; k < events_to_set.size(); ++k) {
            if (std::find(events_to_set.begin(), events_to_set.begin() + k, events_to_set[k]) ==
                events_to_set.begin() + k)
                signal_request_event(events_to_set[k]);
        }
        events_to_set.clear();
    }
}

}  // namespace pal
