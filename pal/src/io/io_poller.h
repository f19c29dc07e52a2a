// Where socket requests that have to wait are performed once their sockets turn ready.
//
// The sockets bound to a completion port are watched in that port's io_set: an epoll set of its
// own, its sockets edge-triggered (each change reported once), whose entries point at the socket
// objects themselves (a socket keeps
// itself alive while it is watched; one that stops is retired, and freed once no batch of the
// set that may still name it is being handled). A thread that waits on the port, or on an event
// that the port's requests set (the loop thread in MsgWaitForMultipleObjectsEx), claims the set
// for its wait and waits in the set itself: the descriptors of the handles it waits on join the
// set beside the sockets (and stay between its waits, so a loop that waits on the same handles
// step after step changes nothing), one epoll_wait returns both, and the thread performs the
// ready requests itself before its wait looks at its handles. A second thread that waits on a
// claimed set looks at the set between short slices of its own wait instead. Sockets bound to no
// port are watched in one further set that nothing waits on.
//
// The layer's I/O thread serves the set of unbound sockets, and a port's set only while nobody
// waits on it: it looks at the waited sets every few milliseconds while they are busy, less often
// while their waiters keep coming back (and rests once their waiters idle in their waits, until
// one leaves), serves a set whose waiter has stayed away since the last look (the loop runs a
// long task, or nobody waits on the port), and after a few such looks watches the set itself
// until a waiter is back, so that such a task never stalls a transfer for good. Any thread may change what is watched
// (holding the socket's lock while it does). Every set handles a batch of ready sockets under its own lock.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/annotated_mutex.h"
#include "pal/types.h"

namespace pal {

class kernel_object;

// A descriptor that a claimed wait watches beside the set's sockets, and the object that keeps
// it open (held by the wait; the set keeps it weakly: once the object is gone, so is its entry).
struct wait_descriptor {
    int descriptor;
    std::shared_ptr<const void> holder;
};

class io_set {
public:
    ~io_set();
    io_set(const io_set&) = delete;
    io_set& operator=(const io_set&) = delete;

    // A new set, handed to the I/O thread (started at the first call); `waited_on` for a port's
    // set. Null with errno when the thread cannot be had or the set cannot be made.
    static std::shared_ptr<io_set> create(bool waited_on);

    bool waited_on() const { return waited_on_; }

    // Watches the descriptor for `events` (EPOLLIN, EPOLLOUT), reporting to `socket`, which the
    // caller keeps alive until it stops watching; `already_watched` says whether to add it or
    // change it. False with errno on failure.
    bool watch(int descriptor, std::uint32_t events, kernel_object* socket, bool already_watched);
    // Stops watching the descriptor; `keep_alive` (the socket's reference to itself) is freed
    // once no batch that may still name the socket is being handled.
    void stop_watching(int descriptor, std::shared_ptr<kernel_object> keep_alive) EXCLUDES(retire_mutex_);

    // Performs the requests of the sockets that are ready now and sets their events, without
    // waiting. Keeps the caller's last error. True when some socket was ready.
    bool perform_ready() EXCLUDES(performing_, retire_mutex_) { return perform_ready(true); }

    // The I/O thread's service of the set, with no waiter; `watched_here` when the thread goes
    // on watching the set for its next report.
    void serve_unattended(bool watched_here) EXCLUDES(performing_, retire_mutex_);

    // A thread has come to wait on the set's requests: its loop is stepping, and the I/O thread
    // leaves the set to it (even when the wait ends on what memory tells, without a look).
    void note_waiter() { attendance_.fetch_add(1, std::memory_order_relaxed); }

    // Whether the last look found sockets ready: while traffic flows, a waiter looks again
    // before it polls, as the next data is most likely there already.
    bool found_ready_last() const { return found_ready_last_.load(std::memory_order_relaxed); }
    // Whether the sockets were looked at (by any thread) within the time: a waiter whose waits
    // keep ending on what memory tells looks again once it is longer ago.
    bool looked_at_within(std::chrono::nanoseconds time) const;
    // Counts a wait of the set's waiter that ended on what memory told, without a look; returns
    // how many did so since the last look. A waiter whose waits alternate with looks (a loop
    // that answers one peer) is told 1 each time, and need not look sooner.
    unsigned note_wait_ended_in_memory() { return waits_without_look_.fetch_add(1, std::memory_order_relaxed) + 1; }

    // A thread's wait in the set. claim() makes the calling thread the set's waiter (false when
    // another thread is); the other calls need the claim, and release() ends it.
    bool claim();
    void release();
    // Makes the set report `descriptors` (entry i as readable[i] of finish_wait), in place of
    // what the last claimed wait watched; the same descriptors in another order change nothing
    // in the set. False with errno on failure.
    bool watch_for_wait(const wait_descriptor* descriptors, std::size_t count);
    // Waits up to `timeout` milliseconds (-1: no limit) for a socket or a watched descriptor.
    // The number of entries found, or -1 with errno.
    int wait(int timeout) EXCLUDES(retire_mutex_);
    // Handles what wait found: performs the ready sockets' requests and sets their events
    // (keeping the caller's last error), and marks which watched descriptors are readable
    // (`readable` has room for every one). True when some socket was ready.
    bool finish_wait(bool* readable) EXCLUDES(performing_, retire_mutex_);
    // Whether the last wait filled its batch: ready descriptors may then be missing from it
    // (more sockets were ready than a batch takes).
    bool last_wait_filled() const { return last_wait_filled_; }

private:
    friend class io_poller;
    io_set(int descriptor, bool waited_on, std::uint64_t id);

    // A batch found ready by epoll_wait: handled, then the retired sockets it may name are let go.
    void begin_batch() EXCLUDES(retire_mutex_);
    void end_batch() EXCLUDES(retire_mutex_);
    // Performs the sockets of `ready` (count entries), marking watched descriptors in `readable`
    // when given. True when some socket was among them.
    bool handle_batch(const epoll_event* ready, int count, bool* readable) EXCLUDES(performing_);
    // perform_ready; `attended` counts it as a waiter's look (the I/O thread's does not).
    bool perform_ready(bool attended) EXCLUDES(performing_, retire_mutex_);
    // Whether `descriptors` are the entries watched now, in any order: notes then each entry's
    // index in them (with the claim held).
    bool maps_onto_entries(const wait_descriptor* descriptors, std::size_t count);
    // Drops every descriptor a claimed wait left in the set (with the claim held).
    void forget_wait_descriptors();

    const int descriptor_;
    const bool waited_on_;
    const std::uint64_t id_;  // the I/O thread's name for the set
    std::atomic<unsigned> attendance_{0};
    std::atomic<bool> found_ready_last_{false};
    std::atomic<std::int64_t> last_look_{0};  // steady clock, nanoseconds since its epoch
    std::atomic<unsigned> waits_without_look_{0};
    std::atomic<bool> claimed_{false};
    std::atomic<int> watched_sockets_{0};
    mutex performing_;
    std::vector<HANDLE> events_to_set_ GUARDED_BY(performing_);
    mutex retire_mutex_;
    int batches_in_flight_ GUARDED_BY(retire_mutex_) = 0;
    std::vector<std::shared_ptr<kernel_object>> retired_ GUARDED_BY(retire_mutex_);

    // The claimant's: what its waits watch beside the sockets, and the batch of its last wait.
    static constexpr int wait_batch_size = 16 + 64 + 1;  // sockets, and every descriptor of a wait
    struct watched_for_wait {
        int descriptor;
        const void* identity;
        std::weak_ptr<const void> holder;
    };
    std::vector<watched_for_wait> wait_descriptors_;
    // The index in the current wait of each entry of wait_descriptors_ (their order may differ).
    std::vector<std::size_t> wait_index_of_entry_;
    epoll_event wait_batch_[wait_batch_size];
    int wait_batch_count_ = 0;
    bool last_wait_filled_ = false;

    // The I/O thread's: whether the set is armed in its epoll set, and what it saw of the set.
    bool armed_in_io_thread_ = true;
    unsigned seen_attendance_ = 0;
    int quiet_looks_ = 0;
    int unattended_looks_ = 0;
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
    void rearm(io_set& set);
    std::shared_ptr<io_set> find(std::uint64_t id) EXCLUDES(sets_mutex_);
    // The waited sets alive now.
    std::vector<std::shared_ptr<io_set>> waited_sets() EXCLUDES(sets_mutex_);
    // Looks at a waited set: serves it when its waiter stayed away since the last look (and sets
    // `served_unattended`). True while the set needs further looks.
    bool look_at(io_set& set, bool& served_unattended);
    // A waited set's waiter has left, or a set has its first socket: the thread looks at the
    // waited sets again if it had stopped.
    void waiter_left();

    const int epoll_descriptor_;
    const int wake_descriptor_;
    std::shared_ptr<io_set> unbound_;
    std::atomic<std::uint64_t> next_id_{1};  // odd: the wake descriptor reports as 0
    // Whether the thread looks at the waited sets every few milliseconds.
    std::atomic<bool> looking_{true};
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
