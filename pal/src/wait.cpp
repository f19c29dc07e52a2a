#include "pal/wait.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>

#include "errno_mapping.h"
#include "io_poller.h"
#include "kernel_object.h"
#include "pal/handles.h"
#include "pal/messages.h"
#include "thread_calls.h"

namespace {

using wait_clock = std::chrono::steady_clock;

// The poll time-out for what is left until the deadline, rounded up to whole milliseconds so
// a wait never ends early; -1 for an infinite wait.
int poll_timeout(bool infinite, wait_clock::time_point deadline) {
    if (infinite) return -1;
    auto left = deadline - wait_clock::now();
    if (left <= wait_clock::duration::zero()) return 0;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// How long a wait that cannot claim the sockets' set it serves (another thread waits there)
// polls its own descriptors before it looks at the set again.
const int unclaimed_slice_milliseconds = 5;

// Ends a claim of a sockets' set with the wait that made it.
class set_claim {
public:
    set_claim() = default;
    ~set_claim() {
        if (set_ != nullptr) set_->release();
    }
    set_claim(const set_claim&) = delete;
    set_claim& operator=(const set_claim&) = delete;

    bool take(pal::io_set& set) {
        if (!set.claim()) return false;
        set_ = &set;
        return true;
    }
    void give_up() {
        if (set_ != nullptr) set_->release();
        set_ = nullptr;
    }
    pal::io_set* set() const { return set_; }

private:
    pal::io_set* set_ = nullptr;
};

// Wait-any over `count` objects and, when queue_descriptor is not -1, the thread's queue (at
// index `count`). The objects are held for the whole wait, so their descriptors stay open even
// when another thread closes a handle meanwhile. The sockets whose requests set a waited event
// are served too, and their ready requests performed here, before the handles are looked at:
// the wait claims their set and waits in it, its own descriptors entered in the set beside the
// sockets; when another thread waits there, it polls its own descriptors in short slices and
// looks at the set in between.
DWORD wait_any(DWORD count, const HANDLE* handles, DWORD milliseconds, int queue_descriptor) {
    std::array<std::shared_ptr<pal::kernel_object>, MAXIMUM_WAIT_OBJECTS> objects;
    std::array<std::shared_ptr<pal::io_set>, MAXIMUM_WAIT_OBJECTS> sets;
    std::array<pollfd, MAXIMUM_WAIT_OBJECTS + 1> descriptors{};
    std::array<bool, MAXIMUM_WAIT_OBJECTS> serves_sockets{};
    std::size_t set_count = 0;
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = pal::find_object(handles[i]);
        int descriptor = objects[i] ? objects[i]->wait_descriptor() : -1;
        if (descriptor < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        descriptors[i] = pollfd{descriptor, POLLIN, 0};
        if (std::shared_ptr<pal::io_set> set = objects[i]->attached_io()) {
            serves_sockets[i] = true;
            if (std::find(sets.begin(), sets.begin() + set_count, set) == sets.begin() + set_count)
                sets[set_count++] = std::move(set);
        }
    }
    nfds_t watched = count;
    if (queue_descriptor >= 0) descriptors[watched++] = pollfd{queue_descriptor, POLLIN, 0};

    // One set, as a loop's port has: the wait takes place in it.
    set_claim claim;
    if (set_count == 1 && claim.take(*sets[0])) {
        std::array<pal::wait_descriptor, MAXIMUM_WAIT_OBJECTS + 1> entries;
        for (DWORD i = 0; i < count; ++i) entries[i] = pal::wait_descriptor{descriptors[i].fd, objects[i]};
        if (queue_descriptor >= 0)
            entries[count] = pal::wait_descriptor{queue_descriptor, pal::current_thread_queue_holder()};
        if (!claim.set()->watch_for_wait(entries.data(), watched)) claim.give_up();
    }
    pal::io_set* const own_set = claim.set();

    const bool infinite = milliseconds == INFINITE;
    const wait_clock::time_point deadline = wait_clock::now() + std::chrono::milliseconds(milliseconds);
    // The lowest object signalled in memory, taken; `count` when none is, or when an object
    // before it has to be polled to tell (or, with `unserved_sockets`, is an event that sockets
    // not served yet could still set). `quiet` says whether every object is known to be quiet.
    const auto signalled_in_memory = [&](bool unserved_sockets, bool& quiet) -> DWORD {
        quiet = true;
        for (DWORD i = 0; i < count; ++i) {
            const int state = objects[i]->signalled_state();
            if (state < 0 || (state == 0 && unserved_sockets && serves_sockets[i])) {
                quiet = false;
                return count;
            }
            if (state > 0 && objects[i]->acquire_for_wait()) return i;
        }
        return count;
    };
    bool served_last_round = false;
    for (;;) {
        // Most events know their state without a system call: the lowest signalled object ends
        // the wait at once, unless an object before it has to be polled to tell, or is an event
        // that sockets ready to be served could still set (on Windows their requests would have
        // completed already). This also catches what the sockets served last round have set.
        // When every object is known to be quiet, the thread's queue, also known in memory,
        // decides, and a wait with no time left ends without a poll.
        bool all_known_quiet;
        const DWORD signalled = signalled_in_memory(true, all_known_quiet);
        if (signalled < count) return WAIT_OBJECT_0 + signalled;
        const bool queue_known = all_known_quiet && queue_descriptor >= 0;
        if (queue_known && pal::current_thread_queue_holds_input()) return WAIT_OBJECT_0 + count;
        const int timeout = poll_timeout(infinite, deadline);
        if (all_known_quiet && timeout == 0) return WAIT_TIMEOUT;
        if (!served_last_round) {
            // While traffic flows, the sockets are most likely ready again: serving them first
            // spares the wait, and the look above then finds what they set.
            bool served = false;
            for (std::size_t k = 0; k < set_count; ++k)
                if (sets[k]->found_ready_last() && sets[k]->perform_ready()) served = true;
            if (served) {
                served_last_round = true;
                continue;
            }
        }
        // A round that served sockets looks again at once: their requests may have set a handle.
        int wait_timeout = served_last_round ? 0 : timeout;
        if (own_set == nullptr && set_count > 0 && (wait_timeout < 0 || wait_timeout > unclaimed_slice_milliseconds))
            wait_timeout = unclaimed_slice_milliseconds;
        for (DWORD i = 0; i < count; ++i) objects[i]->begin_poll();
        int ready;
        if (own_set != nullptr) {
            ready = own_set->wait(wait_timeout);
        } else {
            ready = ::poll(descriptors.data(), watched, wait_timeout);
        }
        const int wait_error = errno;
        // Ended before the sockets are served, so that the events their requests set on this
        // thread are set in memory only.
        for (DWORD i = 0; i < count; ++i) objects[i]->end_poll();
        if (ready < 0) {
            if (wait_error == EINTR) continue;
            pal::set_last_error_from_errno(wait_error);
            return WAIT_FAILED;
        }
        bool served = false;
        if (own_set != nullptr) {
            std::array<bool, MAXIMUM_WAIT_OBJECTS + 1> readable{};
            served = own_set->finish_wait(readable.data());
            ready = 0;
            for (nfds_t i = 0; i < watched; ++i) {
                descriptors[i].revents = readable[i] ? POLLIN : 0;
                if (readable[i]) ++ready;
            }
        } else {
            for (std::size_t k = 0; k < set_count; ++k)
                if (sets[k]->perform_ready()) served = true;
        }
        if (served && !served_last_round) {
            served_last_round = true;
            continue;
        }
        served_last_round = false;
        if (ready > 0) {
            for (DWORD i = 0; i < count; ++i) {
                short events = descriptors[i].revents;
                if (events & POLLNVAL) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return WAIT_FAILED;
                }
                // An auto-reset object may have been taken by another waiter since the poll.
                if ((events & (POLLIN | POLLHUP | POLLERR)) && objects[i]->acquire_for_wait()) return WAIT_OBJECT_0 + i;
            }
            if (queue_descriptor >= 0 && (descriptors[count].revents & POLLIN)) return WAIT_OBJECT_0 + count;
        }
        if (timeout == 0) {
            // No time left: what the sockets served in this round set still counts.
            bool quiet;
            const DWORD set_by_served = served ? signalled_in_memory(false, quiet) : count;
            return set_by_served < count ? WAIT_OBJECT_0 + set_by_served : WAIT_TIMEOUT;
        }
    }
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // An object that cannot be polled (a named mutex) waits by itself.
    std::shared_ptr<pal::kernel_object> object = pal::find_object(handle);
    if (object && object->wait_descriptor() < 0) return object->wait_alone(milliseconds);
    return wait_any(1, &handle, milliseconds, -1);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || wait_all) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return wait_any(count, handles, milliseconds, -1);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask,
                                  DWORD flags) {
    const DWORD known_flags = MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE;
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count > 0 && handles == nullptr) || (flags & ~known_flags) ||
        (flags & MWMO_WAITALL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    int queue_descriptor = pal::current_thread_queue_descriptor();
    if (queue_descriptor < 0) return WAIT_FAILED;
    // Every queued message is a posted one; a mask without those kinds does not wake on them.
    if (!(wake_mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE))) queue_descriptor = -1;
    return wait_any(count, handles, milliseconds, queue_descriptor);
}
