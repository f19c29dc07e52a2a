#include "io/io_poller.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "pal/types.h"
#include "io/socket_object.h"

namespace pal {

namespace {

// The started poller; null until a start succeeds. A start that fails is tried again by the
// next request that needs the thread, so a passing shortage does not stall I/O for good.
std::atomic<io_poller*> started_poller{nullptr};
mutex start_mutex;

// Test hooks: failures still to inject, and the errno they give.
std::atomic<int> failing_starts{0};
std::atomic<int> failing_watches{0};
std::atomic<int> injected_error{0};

// Test hook: whether the I/O thread is held.
mutex hold_mutex;
std::condition_variable hold_released;
bool held_by_test GUARDED_BY(hold_mutex) = false;

// How often the I/O thread looks at the waited sets while they are busy, and how many looks in
// a row that find a set's waiter idle in its wait it makes before it stops looking. While every
// waiter keeps coming back between looks (a busy loop), the interval doubles up to the longest,
// so that the thread mostly sleeps while the loops own their sockets; a set found unattended
// brings it back to the shortest.
const std::chrono::milliseconds look_interval(5);
const std::chrono::milliseconds longest_look_interval(40);
const int quiet_looks_before_rest = 20;
// How many looks in a row that find a waited set unattended the thread makes before it watches
// the set itself: a loop step that runs a little long is served by the looks alone, without
// taking the waiter's descriptors out of the set.
const int unattended_looks_before_watching = 4;

// Sockets performed per look at a set: a few at a time keep a round, and the loop step it feeds,
// short, so that the loop's other objects are not kept waiting behind every busy connection.
const int sockets_per_batch = 16;

// A wait descriptor's entry in a set: its index, odd, where a socket's entry holds the socket's
// address (even, as every object is aligned).
std::uint64_t wait_entry_data(std::size_t index) {
    return (static_cast<std::uint64_t>(index) << 1) | 1u;
}

// The I/O thread serves a set: not while a test holds the thread. A hold that begins waits
// for a service in progress to end, so none follows it.
void serve_from_io_thread(io_set& set, bool watched_here) {
    unique_lock lock(hold_mutex);
    while (held_by_test) lock.wait(hold_released);
    set.serve_unattended(watched_here);
}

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

void hold_io_thread(bool held) {
    lock_guard lock(hold_mutex);
    held_by_test = held;
    if (!held) hold_released.notify_all();
}

DWORD io_poller_error(int error_number) {
    // An epoll set at its watch limit is short of system resources, not a full disk; the rest
    // maps as anywhere else.
    return error_number == ENOSPC ? ERROR_NO_SYSTEM_RESOURCES : win32_error_from_errno(error_number);
}

io_set::io_set(int descriptor, bool waited_on, std::uint64_t id)
    : descriptor_(descriptor), waited_on_(waited_on), id_(id) {}

io_set::~io_set() {
    if (io_poller* poller = started_poller.load(std::memory_order_acquire)) poller->forget(descriptor_, id_);
    ::close(descriptor_);
}

std::shared_ptr<io_set> io_set::create(bool waited_on) {
    io_poller* poller = io_poller::instance();
    if (poller == nullptr) return nullptr;
    return poller->make_set(waited_on);
}

bool io_set::watch(int descriptor, std::uint32_t events, kernel_object* socket, bool already_watched) {
    if (injected_failure(failing_watches)) return false;
    epoll_event event{};
    event.events = events;
    event.data.ptr = socket;
    if (::epoll_ctl(descriptor_, already_watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &event) != 0)
        return false;
    // A waited set that had no socket may be one the I/O thread stopped looking at.
    if (!already_watched && watched_sockets_.fetch_add(1) == 0 && waited_on_)
        if (io_poller* poller = started_poller.load(std::memory_order_acquire)) poller->waiter_left();
    return true;
}

void io_set::stop_watching(int descriptor, std::shared_ptr<kernel_object> keep_alive) {
    epoll_event unused{};
    ::epoll_ctl(descriptor_, EPOLL_CTL_DEL, descriptor, &unused);
    watched_sockets_.fetch_sub(1);
    if (!keep_alive) return;
    // A batch handled now may still name the socket: it is let go once no batch is in flight.
    // The reference is never the last one here: the caller holds the socket while it stops.
    lock_guard lock(retire_mutex_);
    retired_.push_back(std::move(keep_alive));
}

bool io_set::looked_at_within(std::chrono::nanoseconds time) const {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return now - last_look_.load(std::memory_order_relaxed) < std::chrono::steady_clock::duration(time).count();
}

void io_set::begin_batch() {
    last_look_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    waits_without_look_.store(0, std::memory_order_relaxed);
    lock_guard lock(retire_mutex_);
    ++batches_in_flight_;
}

void io_set::end_batch() {
    std::vector<std::shared_ptr<kernel_object>> released;
    {
        lock_guard lock(retire_mutex_);
        if (--batches_in_flight_ == 0) released.swap(retired_);
    }
    // Freed without the lock: a socket's destructor may end its port, and the port this set.
}

bool io_set::handle_batch(const epoll_event* ready, int count, bool* readable) {
    bool sockets_ready = false;
    lock_guard lock(performing_);
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.u64 & 1u) {
            const std::size_t entry = ready[i].data.u64 >> 1;
            if (readable != nullptr && entry < wait_index_of_entry_.size())
                readable[wait_index_of_entry_[entry]] = true;
            continue;
        }
        // Watched or retired, the socket is alive until the batch ends.
        sockets_ready = true;
        static_cast<socket_object*>(ready[i].data.ptr)->on_ready(ready[i].events, events_to_set_);
    }
    // Requests usually share one event (their port's): set each distinct one once.
    for (std::size_t k = 0; k < events_to_set_.size(); ++k) {
        if (std::find(events_to_set_.begin(), events_to_set_.begin() + k, events_to_set_[k]) ==
            events_to_set_.begin() + k)
            signal_request_event(events_to_set_[k]);
    }
    events_to_set_.clear();
    return sockets_ready;
}

bool io_set::perform_ready(bool attended) {
    const DWORD saved = GetLastError();
    if (attended) attendance_.fetch_add(1, std::memory_order_relaxed);
    epoll_event ready[sockets_per_batch];
    begin_batch();
    int count;
    do count = ::epoll_wait(descriptor_, ready, sockets_per_batch, 0);
    while (count < 0 && errno == EINTR);
    const bool sockets_ready = count > 0 && handle_batch(ready, count, nullptr);
    end_batch();
    found_ready_last_.store(sockets_ready, std::memory_order_relaxed);
    SetLastError(saved);
    return sockets_ready;
}

void io_set::serve_unattended(bool watched_here) {
    // A port's set that the I/O thread watches loses what a waiter left in it beside the
    // sockets, unless a waiter is in the set now (it comes back with its next wait): a signalled
    // event of a busy waiter would keep reporting the set to the I/O thread.
    if (watched_here && waited_on_ && claim()) {
        forget_wait_descriptors();
        claimed_.store(false);
    }
    perform_ready(false);
}

bool io_set::claim() {
    return !claimed_.exchange(true);
}

void io_set::release() {
    claimed_.store(false);
    if (io_poller* poller = started_poller.load(std::memory_order_acquire)) poller->waiter_left();
}

bool io_set::watch_for_wait(const wait_descriptor* descriptors, std::size_t count) {
    // Usually the same descriptors as the last wait's, perhaps in another order (a loop that
    // lets its other objects go first): only the entries' indexes change then.
    if (wait_descriptors_.size() == count && maps_onto_entries(descriptors, count)) return true;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (descriptors[j].descriptor == descriptors[i].descriptor) {
                // One descriptor cannot be in a set twice.
                errno = EEXIST;
                return false;
            }
    std::vector<watched_for_wait> kept;
    kept.reserve(count);
    // An entry whose object is gone left the set with its descriptor; the others leave it here
    // unless this wait watches them too.
    for (watched_for_wait& old : wait_descriptors_) {
        std::shared_ptr<const void> alive = old.holder.lock();
        if (!alive) continue;
        bool wanted = false;
        for (std::size_t i = 0; !wanted && i < count; ++i)
            wanted = descriptors[i].descriptor == old.descriptor && descriptors[i].holder.get() == old.identity;
        if (wanted) {
            kept.push_back(old);
        } else {
            epoll_event unused{};
            ::epoll_ctl(descriptor_, EPOLL_CTL_DEL, old.descriptor, &unused);
        }
    }
    std::vector<watched_for_wait> watched;
    watched.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = wait_entry_data(i);
        bool present = false;
        for (const watched_for_wait& old : kept)
            present =
                present || (old.descriptor == descriptors[i].descriptor && old.identity == descriptors[i].holder.get());
        if (::epoll_ctl(descriptor_, present ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptors[i].descriptor, &event) != 0 &&
            !(errno == EEXIST && ::epoll_ctl(descriptor_, EPOLL_CTL_MOD, descriptors[i].descriptor, &event) == 0)) {
            const int error = errno;
            // What was added stays known, so that the next wait or the I/O thread removes it.
            for (std::size_t k = 0; k < kept.size(); ++k) watched.push_back(kept[k]);
            wait_descriptors_ = std::move(watched);
            // Reported to no wait until the next one watches them again.
            wait_index_of_entry_.clear();
            errno = error;
            return false;
        }
        watched.push_back(
            watched_for_wait{descriptors[i].descriptor, descriptors[i].holder.get(), descriptors[i].holder});
    }
    wait_descriptors_ = std::move(watched);
    wait_index_of_entry_.resize(count);
    for (std::size_t i = 0; i < count; ++i) wait_index_of_entry_[i] = i;
    return true;
}

bool io_set::maps_onto_entries(const wait_descriptor* descriptors, std::size_t count) {
    std::size_t* const index_of = wait_index_of_entry_.data();
    if (wait_index_of_entry_.size() != count) return false;
    for (std::size_t k = 0; k < count; ++k) index_of[k] = count;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t k = 0;
        while (k < count && (index_of[k] != count || wait_descriptors_[k].descriptor != descriptors[i].descriptor ||
                             wait_descriptors_[k].identity != descriptors[i].holder.get()))
            ++k;
        if (k == count || wait_descriptors_[k].holder.expired()) return false;
        index_of[k] = i;
    }
    return true;
}

void io_set::forget_wait_descriptors() {
    for (watched_for_wait& old : wait_descriptors_) {
        if (std::shared_ptr<const void> alive = old.holder.lock()) {
            epoll_event unused{};
            ::epoll_ctl(descriptor_, EPOLL_CTL_DEL, old.descriptor, &unused);
        }
    }
    wait_descriptors_.clear();
    wait_index_of_entry_.clear();
}

int io_set::wait(int timeout) {
    attendance_.fetch_add(1, std::memory_order_relaxed);
    begin_batch();
    // As many sockets as perform_ready takes, beside every descriptor of the wait.
    const int limit = std::min<int>(wait_batch_size, sockets_per_batch + static_cast<int>(wait_descriptors_.size()));
    wait_batch_count_ = ::epoll_wait(descriptor_, wait_batch_, limit, timeout);
    last_wait_filled_ = wait_batch_count_ == limit;
    if (wait_batch_count_ < 0) {
        const int error = errno;
        wait_batch_count_ = 0;
        end_batch();
        errno = error;
        return -1;
    }
    return wait_batch_count_;
}

bool io_set::finish_wait(bool* readable) {
    const DWORD saved = GetLastError();
    const bool sockets_ready = wait_batch_count_ > 0 && handle_batch(wait_batch_, wait_batch_count_, readable);
    wait_batch_count_ = 0;
    end_batch();
    found_ready_last_.store(sockets_ready, std::memory_order_relaxed);
    SetLastError(saved);
    return sockets_ready;
}

io_poller::io_poller(int epoll_descriptor, int wake_descriptor)
    : epoll_descriptor_(epoll_descriptor), wake_descriptor_(wake_descriptor) {}

io_poller* io_poller::instance() {
    io_poller* poller = started_poller.load(std::memory_order_acquire);
    if (poller != nullptr) return poller;
    lock_guard lock(start_mutex);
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
    wake_event.data.u64 = 0;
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
    created->unbound_ = created->make_set(false);
    if (!created->unbound_) {
        const int error = errno;
        ::close(wake_descriptor);
        ::close(epoll_descriptor);
        errno = error;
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
        // The set goes first: its destructor must not reach a poller that never started.
        created->unbound_.reset();
        ::close(wake_descriptor);
        ::close(epoll_descriptor);
        errno = error;
        return nullptr;
    }
    return created.release();
}

std::shared_ptr<io_set> io_poller::make_set(bool waited_on) {
    const int descriptor = ::epoll_create1(EPOLL_CLOEXEC);
    if (descriptor < 0) return nullptr;
    const std::uint64_t id = next_id_.fetch_add(2, std::memory_order_relaxed);
    std::shared_ptr<io_set> set;
    try {
        set.reset(new io_set(descriptor, waited_on, id));
        lock_guard lock(sets_mutex_);
        sets_.emplace(id, set);
    } catch (const std::bad_alloc&) {
        if (!set) ::close(descriptor);
        errno = ENOMEM;
        return nullptr;
    }
    // Armed at once: a port that nobody waits on is served from its first ready socket.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = id;
    if (::epoll_ctl(epoll_descriptor_, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        const int error = errno;
        set.reset();
        errno = error;
    }
    return set;
}

void io_poller::forget(int descriptor, std::uint64_t id) {
    epoll_event unused{};
    ::epoll_ctl(epoll_descriptor_, EPOLL_CTL_DEL, descriptor, &unused);
    lock_guard lock(sets_mutex_);
    sets_.erase(id);
}

void io_poller::rearm(io_set& set) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = set.id_;
    ::epoll_ctl(epoll_descriptor_, EPOLL_CTL_MOD, set.descriptor_, &event);
    set.armed_in_io_thread_ = true;
}

std::shared_ptr<io_set> io_poller::find(std::uint64_t id) {
    lock_guard lock(sets_mutex_);
    auto entry = sets_.find(id);
    return entry == sets_.end() ? nullptr : entry->second.lock();
}

std::vector<std::shared_ptr<io_set>> io_poller::waited_sets() {
    std::vector<std::shared_ptr<io_set>> found;
    lock_guard lock(sets_mutex_);
    found.reserve(sets_.size());
    for (auto& entry : sets_)
        if (std::shared_ptr<io_set> set = entry.second.lock())
            if (set->waited_on()) found.push_back(std::move(set));
    return found;
}

void io_poller::waiter_left() {
    if (looking_.load()) return;
    looking_.store(true);
    const std::uint64_t one = 1;
    ssize_t written = ::write(wake_descriptor_, &one, sizeof one);
    (void)written;  // a full counter wakes the thread as well
}

bool io_poller::look_at(io_set& set, bool& served_unattended) {
    if (set.armed_in_io_thread_ || set.watched_sockets_.load() == 0) return false;
    const unsigned attendance = set.attendance_.load(std::memory_order_relaxed);
    if (attendance != set.seen_attendance_) {
        set.seen_attendance_ = attendance;
        set.quiet_looks_ = 0;
        set.unattended_looks_ = 0;
        return true;
    }
    if (!set.claimed_.load()) {
        // Nobody came by since the last look: the waiter is busy elsewhere, or there is none.
        // Served here at every look; a set left for several looks in a row is watched here
        // until a waiter is back, so that its sockets need no further looks.
        const bool abandoned = ++set.unattended_looks_ >= unattended_looks_before_watching;
        served_unattended = true;
        serve_from_io_thread(set, abandoned);
        set.seen_attendance_ = set.attendance_.load(std::memory_order_relaxed);
        if (!abandoned) return true;
        rearm(set);
        return false;
    }
    // The waiter is in its wait, idle: it serves the set itself.
    set.unattended_looks_ = 0;
    return ++set.quiet_looks_ < quiet_looks_before_rest;
}

void io_poller::run() {
    typedef std::chrono::steady_clock clock;
    const int batch_size = 64;
    epoll_event ready[batch_size];
    std::chrono::milliseconds interval = look_interval;
    clock::time_point next_look = clock::now() + interval;
    for (;;) {
        int timeout = -1;
        if (looking_.load(std::memory_order_relaxed)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_look - clock::now()).count();
            timeout = left < 0 ? 0 : static_cast<int>(left);
        }
        int count = ::epoll_wait(epoll_descriptor_, ready, batch_size, timeout);
        if (count < 0) count = 0;  // EINTR; nothing else can fail on a valid set
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.u64 == 0) {
                std::uint64_t value;
                ssize_t drained = ::read(wake_descriptor_, &value, sizeof value);
                (void)drained;
                continue;
            }
            std::shared_ptr<io_set> set = find(ready[i].data.u64);
            if (!set) continue;
            set->armed_in_io_thread_ = false;
            if (!set->waited_on()) {
                serve_from_io_thread(*set, false);
                rearm(*set);
            } else if (set->attendance_.load(std::memory_order_relaxed) != set->seen_attendance_) {
                // A waiter has been back since the set was armed here: it is left to its waiters.
                looking_.store(true);
            } else {
                serve_from_io_thread(*set, true);
                set->seen_attendance_ = set->attendance_.load(std::memory_order_relaxed);
                rearm(*set);
            }
        }
        if (!looking_.load(std::memory_order_relaxed) || clock::now() < next_look) continue;
        const std::vector<std::shared_ptr<io_set>> sets = waited_sets();
        bool needed = false;
        bool served_unattended = false;
        for (const std::shared_ptr<io_set>& set : sets) needed = look_at(*set, served_unattended) || needed;
        interval = !needed || served_unattended ? look_interval : std::min(interval * 2, longest_look_interval);
        next_look = clock::now() + interval;
        if (needed) continue;
        // Every waited set is idle in its waiter's wait, or watched here. A waiter that leaves
        // its wait from now on finds the thread resting and wakes it (io_set::release).
        looking_.store(false);
        for (const std::shared_ptr<io_set>& set : sets)
            if (!set->armed_in_io_thread_ && set->watched_sockets_.load() > 0 && !set->claimed_.load()) {
                looking_.store(true);
                break;
            }
    }
}

}  // namespace pal
