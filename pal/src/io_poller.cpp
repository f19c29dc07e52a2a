#include "io_poller.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "errno_mapping.h"
#include "pal/errors.h"
#include "pal/types.h"
#include "socket_object.h"

namespace pal {

namespace {

// The started poller; null until a start succeeds. A start that fails is tried again by the
// next request that needs the thread, so a passing shortage does not stall I/O for good.
std::atomic<io_poller*> started_poller{nullptr};
std::mutex start_mutex;

// Test hooks: failures still to inject, and the errno they give.
std::atomic<int> failing_starts{0};
std::atomic<int> failing_watches{0};
std::atomic<int> injected_error{0};

// Takes one injected failure of the counter, setting errno; false when none is left.
bool injected_failure(std::atomic<int>& counter) {
    int left = counter.load();
    while (left > 0)
        if (counter.compare_exchange_weak(left, left - 1)) {
            errno = injected_error.load();
            return true;
        }
    return false;
}

}  // namespace

void fail_io_poller_starts(int count, int error_number) {
    injected_error = error_number;
    failing_starts = count;
}

void fail_io_poller_watches(int count, int error_number) {
    injected_error = error_number;
    failing_watches = count;
}

DWORD io_poller_error(int error_number) {
    // An epoll set at its watch limit is short of system resources, not a full disk; the rest
    // maps as anywhere else.
    return error_number == ENOSPC ? ERROR_NO_SYSTEM_RESOURCES : win32_error_from_errno(error_number);
}

io_poller::io_poller(int epoll_descriptor, int wake_descriptor)
    : epoll_descriptor_(epoll_descriptor), wake_descriptor_(wake_descriptor) {}

io_poller* io_poller::instance() {
    io_poller* poller = started_poller.load(std::memory_order_acquire);
    if (poller != nullptr) return poller;
    std::lock_guard<std::mutex> lock(start_mutex);
    poller = started_poller.load(std::memory_order_relaxed);
    if (poller == nullptr) {
        poller = start();
        // Never destroyed: sockets may be closed by static destructors of other libraries.
        if (poller != nullptr) started_poller.store(poller, std::memory_order_release);
    }
    return poller;
}

io_poller* io_poller::start() {
    if (injected_failure(failing_starts)) return nullptr;
    int epoll_descriptor = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_descriptor < 0) return nullptr;
    int wake_descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake_event{};
    wake_event.events = EPOLLIN;
    wake_event.data.ptr = nullptr;
    if (wake_descriptor < 0 || ::epoll_ctl(epoll_descriptor, EPOLL_CTL_ADD, wake_descriptor, &wake_event) != 0) {
        const int error = errno;
        if (wake_descriptor >= 0) ::close(wake_descriptor);
        ::close(epoll_descriptor);
        errno = error;
        return nullptr;
    }
    std::unique_ptr<io_poller> created;
    try {
        created.reset(new io_poller(epoll_descriptor, wake_descriptor));
    } catch (const std::bad_alloc&) {
        ::close(wake_descriptor);
        ::close(epoll_descriptor);
        errno = ENOMEM;
        return nullptr;
    }
    // The thread takes no asynchronous signals: they belong to whoever handles them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int error = 0;
    try {
        std::thread(&io_poller::run, created.get()).detach();
    } catch (const std::system_error& failure) {
        error = failure.code().value();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        ::close(wake_descriptor);
        ::close(epoll_descriptor);
        errno = error;
        return nullptr;
    }
    return created.release();
}

bool io_poller::watch(int descriptor, std::uint32_t events, socket_object* socket, bool already_watched) {
    if (injected_failure(failing_watches)) return false;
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
        lock_guard lock(retired_mutex_);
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
            lock_guard lock(retired_mutex_);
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
