// Where socket requests that have to wait are performed once their sockets turn ready.
//
// The sockets bound to a completion port are watched in that port's io_set (an epoll set of its
// own, level-triggered). A thread that waits on the port, or on an event that the port's
// requests set (the loop thread in MsgWaitForMultipleObjectsEx), polls the set inside its own
// wait and performs the ready requests itself: their packets are queued and their events set
// before its wait looks at its handles, with no hop through another thread. Sockets bound to no
// port are watched in one further set that nothing waits on.
//
// The layer's I/O thread watches every set, one shot at a time. A set that nothing waits on it
// serves at once. A set that turned ready it leaves to its waiters for a short grace time, and
// serves it itself only when no waiter came by meanwhile (the loop is busy with a long task), so
// that such a task never stalls a transfer for good. Any thread may change what is watched
// (holding the socket's lock while it does). Every set performs its requests under its own
// lock, so one request is never performed twice at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "annotated_mutex.h"
#include "pal/types.h"

namespace pal {

class io_set {
public:
    ~io_set();
    io_set(const io_set&) = delete;
    io_set& operator=(const io_set&) = delete;

    // A new set, handed to the I/O thread (started at the first call); `waited_on` for a port's
    // set. Null with errno when the thread cannot be had or the set cannot be made.
    static std::shared_ptr<io_set> create(bool waited_on);

    // Polls readable while a watched socket is ready.
    int descriptor() const { return descriptor_; }
    bool waited_on() const { return waited_on_; }

    // Watches the descriptor for `events` (EPOLLIN, EPOLLOUT), reporting to the socket of the
    // handle; `already_watched` says whether to add it or change it. False with errno on failure.
    bool watch(int descriptor, std::uint32_t events, std::uintptr_t socket_handle, bool already_watched);
    void stop_watching(int descriptor);

    // A waiter is about to poll the set: the I/O thread leaves the set to it.
    void attend() { attendance_.fetch_add(1, std::memory_order_relaxed); }
    unsigned attendance() const { return attendance_.load(std::memory_order_relaxed); }

    // Performs the requests of the sockets that are ready now and sets their events. Keeps the
    // caller's last error. True when some socket was ready.
    bool perform_ready() EXCLUDES(performing_);

    // Whether the last look found sockets ready: while traffic flows, a waiter looks again
    // before it polls, as the next data is most likely there already.
    bool found_ready_last() const { return found_ready_last_.load(std::memory_order_relaxed); }

private:
    friend class io_poller;
    io_set(int descriptor, bool waited_on, std::uint64_t id);

    const int descriptor_;
    const bool waited_on_;
    const std::uint64_t id_;  // the I/O thread's name for the set
    std::atomic<unsigned> attendance_{0};
    std::atomic<bool> found_ready_last_{false};
    mutex performing_;
    std::vector<HANDLE> events_to_set_ GUARDED_BY(performing_);
};

class io_poller {
public:
    // The process's poller, its thread started at the first call. When the start fails, the
    // result is null with errno, and the next call tries again.
    static io_poller* instance();

    // The set of the sockets bound to no port.
    const std::shared_ptr<io_set>& unbound_sockets() const { return unbound_; }

private:
    friend class io_set;

    io_poller(int epoll_descriptor, int wake_descriptor);
    // Makes the epoll set and starts the thread; null with errno on failure.
    static io_poller* start();
    void run();

    // A new set, handed to the thread (armed for one report); null with errno on failure.
    std::shared_ptr<io_set> make_set(bool waited_on) EXCLUDES(sets_mutex_);
    void forget(int descriptor, std::uint64_t id) EXCLUDES(sets_mutex_);
    // Arms the set for its next report.
    void rearm(const io_set& set);
    std::shared_ptr<io_set> find(std::uint64_t id) EXCLUDES(sets_mutex_);

    const int epoll_descriptor_;
    const int wake_descriptor_;
    std::shared_ptr<io_set> unbound_;
    std::atomic<std::uint64_t> next_id_{1};  // odd: the wake descriptor reports as 0
    mutex sets_mutex_;
    std::unordered_map<std::uint64_t, std::weak_ptr<io_set>> sets_ GUARDED_BY(sets_mutex_);
};

// Windows error for a failure to start the poller or to watch a descriptor: a shortage of
// system resources (1450, or 8 for memory), never a request in progress.
DWORD io_poller_error(int error_number);

// Test hooks: the next `count` starts of the I/O thread (or calls of watch) fail with errno
// `error_number` before anything is made, as when the system refuses a thread or a watch.
void fail_io_poller_starts(int count, int error_number);
void fail_io_poller_watches(int count, int error_number);
// Test hook: while held, the I/O thread performs nothing (what it is told of waits for the
// release), so only waiting threads can perform requests.
void hold_io_thread(bool held);

}  // namespace pal
