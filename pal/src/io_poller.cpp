#include "io_poller.h"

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

#include "errno_mapping.h"
#include "pal/errors.h"
#include "pal/types.h"
#include "socket_object.h"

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

// How long the I/O thread leaves a ready set to the threads that wait on it.
const std::chrono::milliseconds waiter_grace(5);

// The I/O thread serves a set: not while a test holds the thread. A hold that begins waits
// for a service in progress to end, so none follows it.
void serve_from_io_thread(io_set& set) {
    unique_lock lock(hold_mutex);
    while (held_by_test) lock.wait(hold_released);
    set.perform_ready();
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

bool io_set::watch(int descriptor, std::uint32_t events, std::uintptr_t socket_handle, bool already_watched) {
    if (injected_failure(failing_watches)) return false;
    epoll_event event{};
    event.events = events;
    event.data.u64 = socket_handle;
    return ::epoll_ctl(descriptor_, already_watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, descriptor, &event) == 0;
}

void io_set::stop_watching(int descriptor) {
    epoll_event unused{};
    ::epoll_ctl(descriptor_, EPOLL_CTL_DEL, descriptor, &unused);
}

bool io_set::perform_ready() {
    const DWORD saved = GetLastError();
    attend();
    int count;
    {
        lock_guard lock(performing_);
        // A few sockets at a time keep a round, and the loop step it feeds, short: the loop looks
        // at its other objects after each step, so a renderer's signal waits behind a few busy
        // connections' requests, not behind every one's.
        const int batch_size = 16;
        epoll_event ready[batch_size];
        do count = ::epoll_wait(descriptor_, ready, batch_size, 0);
        while (count < 0 && errno == EINTR);
        for (int i = 0; i < count; ++i) {
            // A socket closed since it turned ready is no longer in the handle table; handle
            // values are never reused, so a late report reaches no other socket.
            std::shared_ptr<kernel_object> object = find_object(reinterpret_cast<HANDLE>(ready[i].data.u64));
            if (object) static_cast<socket_object&>(*object).on_ready(ready[i].events, events_to_set_);
        }
        // Requests usually share one event (their port's): set each distinct one once.
        for (std::size_t k = 0; k < events_to_set_.size(); ++k) {
            if (std::find(events_to_set_.begin(), events_to_set_.begin() + k, events_to_set_[k]) ==
                events_to_set_.begin() + k)
                signal_request_event(events_to_set_[k]);
        }
        events_to_set_.clear();
    }
    found_ready_last_.store(count > 0, std::memory_order_relaxed);
    SetLastError(saved);
    return count > 0;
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

void io_poller::rearm(const io_set& set) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = set.id_;
    ::epoll_ctl(epoll_descriptor_, EPOLL_CTL_MOD, set.descriptor_, &event);
}

std::shared_ptr<io_set> io_poller::find(std::uint64_t id) {
    lock_guard lock(sets_mutex_);
    auto entry = sets_.find(id);
    return entry == sets_.end() ? nullptr : entry->second.lock();
}

void io_poller::run() {
    typedef std::chrono::steady_clock clock;
    // A ready set left to its waiters: served here when no waiter came by before `due`. Held
    // weakly, so that a set ends (and closes its descriptor) with its port, not later here.
    struct parked_set {
        std::weak_ptr<io_set> set;
        unsigned attendance;
        clock::time_point due;
    };
    std::vector<parked_set> parked;
    const int batch_size = 64;
    epoll_event ready[batch_size];
    for (;;) {
        int timeout = -1;
        if (!parked.empty()) {
            clock::time_point earliest = parked.front().due;
            for (const parked_set& entry : parked) earliest = std::min(earliest, entry.due);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - clock::now()).count();
            timeout = left < 0 ? 0 : static_cast<int>(left);
        }
        int count = ::epoll_wait(epoll_descriptor_, ready, batch_size, timeout);
        if (count < 0) count = 0;  // EINTR; nothing else can fail on a valid set
        const clock::time_point now = clock::now();
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.u64 == 0) {
                std::uint64_t value;
                ssize_t drained = ::read(wake_descriptor_, &value, sizeof value);
                (void)drained;
                continue;
            }
            std::shared_ptr<io_set> set = find(ready[i].data.u64);
            if (!set) continue;
            if (set->waited_on()) {
                parked.push_back(parked_set{set, set->attendance(), now + waiter_grace});
            } else {
                serve_from_io_thread(*set);
                rearm(*set);
            }
        }
        const clock::time_point later = clock::now();
        for (std::size_t i = 0; i < parked.size();) {
            if (parked[i].due > later) {
                ++i;
                continue;
            }
            if (std::shared_ptr<io_set> set = parked[i].set.lock()) {
                // Nobody polled the set since it turned ready: its waiters are busy elsewhere.
                if (set->attendance() == parked[i].attendance) serve_from_io_thread(*set);
                rearm(*set);
            }
            parked[i] = std::move(parked.back());
            parked.pop_back();
        }
    }
}

}  // namespace pal
