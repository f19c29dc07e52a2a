#include "pal/wait.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

#include "errors/errno_mapping.h"
#include "base/fixed_list.h"
#include "io/io_poller.h"
#include "kernel/kernel_object.h"
#include "pal/handles.h"
#include "pal/messages.h"
#include "thread/thread_calls.h"

namespace {

using wait_clock = std::chrono::steady_clock;

// When a wait ends. A look of no time and an infinite wait read no clock.
class wait_deadline {
public:
    explicit wait_deadline(DWORD milliseconds) : milliseconds_(milliseconds) {
        if (milliseconds != 0 && milliseconds != INFINITE)
            at_ = wait_clock::now() + std::chrono::milliseconds(milliseconds);
    }

    // The poll time-out for what is left, rounded up to whole milliseconds so that a wait never
    // ends early; -1 for an infinite wait.
    int poll_timeout() const {
        if (milliseconds_ == INFINITE) return -1;
        if (milliseconds_ == 0) return 0;
        auto left = at_ - wait_clock::now();
        if (left <= wait_clock::duration::zero()) return 0;
        auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
    }

private:
    const DWORD milliseconds_;
    wait_clock::time_point at_;
};

// How long a wait that cannot claim the sockets' set it serves (another thread waits there)
// polls its own descriptors before it looks at the set again.
const int unclaimed_slice_milliseconds = 5;
// How long ago the last look at a set's sockets may be before a wait that would end on what
// memory tells looks at them as well.
const int look_interval_milliseconds = 1;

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

// One wait-any over `count` objects and, when queue_descriptor is not -1, the thread's queue
// (at index `count`). The objects are held for the whole wait, so their descriptors stay open
// even when another thread closes a handle meanwhile. The sockets whose requests set a waited
// event are served too, and their ready requests performed here, before the handles are looked
// at: a wait that serves one set (a loop's port) claims it and waits in it, its own descriptors
// entered in the set beside the sockets; otherwise it polls its own descriptors, in short slices
// while sets are to be served, and looks at the sets in between. Each step below is one part of
// a round of wait_any; a step that ends the wait gives its result, the others nothing.
class any_wait {
public:
    any_wait(DWORD count, int queue_descriptor) : count_(count), queue_descriptor_(queue_descriptor) {}

    // Looks up every handle and lists what a wait watches: the objects' descriptors, then the
    // queue's; claims the one set the objects serve when no other thread waits in it. False
    // when a handle is unknown or cannot be waited on.
    bool hold_objects(const HANDLE* handles) {
        for (DWORD i = 0; i < count_; ++i) {
            std::shared_ptr<pal::kernel_object> object = pal::look_up_object(handles[i]);
            const int descriptor = object ? object->wait_descriptor() : -1;
            if (descriptor < 0) return false;
            objects_.push_back(std::move(object));
            descriptors_[i] = pollfd{descriptor, POLLIN, 0};
            hold_sockets_of(i);
        }
        watched_ = count_;
        if (queue_descriptor_ >= 0) descriptors_[watched_++] = pollfd{queue_descriptor_, POLLIN, 0};
        if (sets_.size() == 1) claim_set();
        return true;
    }

    // What ends the wait without a system call: the lowest object signalled in memory, unless
    // an object before it has to be polled to tell or is an event that sockets ready to be
    // served could still set (on Windows their requests would have completed already); else,
    // when every object is known to be quiet, input in the thread's queue, also known in
    // memory. `quiet` says whether every object is known to be quiet.
    std::optional<DWORD> found_in_memory(bool& quiet) {
        const DWORD signalled = signalled_in_memory(true, quiet);
        if (signalled < count_) return WAIT_OBJECT_0 + signalled;
        if (quiet && queue_descriptor_ >= 0 && pal::current_thread_queue_holds_input()) return WAIT_OBJECT_0 + count_;
        return std::nullopt;
    }

    // While traffic flows, the sockets are most likely ready again: serving the sets that were
    // ready at their last look spares the sliced wait. True when one of them was ready again. A
    // wait in its claimed set does not look first: that wait returns at once what is ready.
    bool serve_sets_ready_last() {
        if (own_set_ != nullptr) return false;
        return serve_sets_where([](pal::io_set const& set) { return set.found_ready_last(); });
    }

    // The sets whose sockets nobody looked at for a while, looked at now: a waiter whose waits
    // keep ending on what memory tells (a port that its own transfers keep signalled) must not
    // leave the other sockets' transfers unperformed until it goes quiet. A wait that follows a
    // look has nothing to catch up on. True as above.
    bool serve_sets_not_looked_at_lately() {
        const std::chrono::nanoseconds lately = std::chrono::milliseconds(look_interval_milliseconds);
        return serve_sets_where(
            [&](pal::io_set& set) { return set.note_wait_ended_in_memory() > 1 && !set.looked_at_within(lately); });
    }

    // Whether an object is signalled in memory: found_in_memory gave nothing only because an
    // object before it has to be polled to tell (or sockets not served yet could set one).
    bool signalled_in_memory_behind_others() {
        for (DWORD i = 0; i < count_; ++i)
            if (objects_[i]->signalled_state() > 0) return true;
        return false;
    }

    // A look of no time at the watched descriptors and the sockets, after which what memory
    // tells settles the wait: the objects that keep their state in memory are not asked to make
    // their descriptors readable (an unnamed event would write its eventfd and read it back).
    void look_without_waiting() {
        if (own_set_ != nullptr) {
            serve_sets_where([](pal::io_set&) { return true; });
            return;
        }
        int ready;
        do ready = ::poll(descriptors_.data(), watched_, 0);
        while (ready < 0 && errno == EINTR);
        if (ready >= 0) looked_ = true;
        for (pal::io_set* set : sets_) set->perform_ready();
    }

    // Waits for a watched descriptor or a socket: in the claimed set, else by a poll of the
    // objects (in slices while sets are to be served). The number found, with errno in `error`.
    // The objects' polls end before any socket is served, so that the events their requests
    // set on this thread are set in memory only.
    int wait(int timeout, int& error) {
        if (own_set_ == nullptr && sets_.size() > 0 && (timeout < 0 || timeout > unclaimed_slice_milliseconds))
            timeout = unclaimed_slice_milliseconds;
        for (DWORD i = 0; i < count_; ++i) objects_[i]->begin_poll();
        const int ready =
            own_set_ != nullptr ? own_set_->wait(timeout) : ::poll(descriptors_.data(), watched_, timeout);
        error = errno;
        if (ready >= 0 && own_set_ == nullptr) looked_ = true;
        for (DWORD i = 0; i < count_; ++i) objects_[i]->end_poll();
        return ready;
    }

    // Performs the requests of the sockets that are ready (found by the claimed set's wait, else
    // every set looked at) and notes which watched descriptors the wait found readable. True
    // when some socket was ready; `ready` becomes the number of readable descriptors.
    bool serve_sets(int& ready) {
        if (own_set_ == nullptr) {
            bool served = false;
            for (pal::io_set* set : sets_)
                if (set->perform_ready()) served = true;
            return served;
        }
        std::array<bool, MAXIMUM_WAIT_OBJECTS + 1> readable{};
        const bool served = own_set_->finish_wait(readable.data());
        ready = 0;
        for (nfds_t i = 0; i < watched_; ++i) {
            descriptors_[i].revents = readable[i] ? POLLIN : 0;
            if (readable[i]) ++ready;
        }
        looked_ = true;
        if (own_set_->last_wait_filled()) look_again_at_polled_objects();
        return served;
    }

    // The lowest object the wait found signalled that this wait could take (an auto-reset
    // object may have been taken by another waiter since), else the queue when it was
    // readable; WAIT_FAILED with 6 for a descriptor closed under the wait.
    std::optional<DWORD> found_by_wait() {
        for (DWORD i = 0; i < count_; ++i) {
            const short events = descriptors_[i].revents;
            if (events & POLLNVAL) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if ((events & (POLLIN | POLLHUP | POLLERR)) && objects_[i]->acquire_for_wait()) return WAIT_OBJECT_0 + i;
        }
        if (queue_descriptor_ >= 0 && (descriptors_[count_].revents & POLLIN)) return WAIT_OBJECT_0 + count_;
        return std::nullopt;
    }

    // The end of a wait with no time left: what the sockets served in its last round set still
    // counts.
    DWORD found_at_deadline(bool served_sockets) {
        bool quiet;
        const DWORD set_by_served = served_sockets ? signalled_in_memory(false, quiet) : count_;
        return set_by_served < count_ ? WAIT_OBJECT_0 + set_by_served : WAIT_TIMEOUT;
    }

private:
    // Serves the sets for which due() holds without waiting. The claimed set is looked at as a
    // wait of no time, which also tells which objects are signalled that only a poll can tell.
    template <class Due>
    bool serve_sets_where(Due&& due) {
        if (own_set_ != nullptr) {
            if (!due(*own_set_)) return false;
            // No time to wait: the objects that keep their state in memory are not asked to
            // make their descriptors readable; what memory says of them holds.
            int ready = own_set_->wait(0);
            if (ready < 0) return false;  // the wait proper meets the failure again
            const bool served = serve_sets(ready);
            return served || ready > 0;
        }
        bool served = false;
        for (pal::io_set* set : sets_)
            if (due(*set) && set->perform_ready()) served = true;
        return served;
    }

    // A set's batch that was full may have left out ready descriptors: the objects that only a
    // poll can tell and that it did not report are polled on their own.
    void look_again_at_polled_objects() {
        std::array<pollfd, MAXIMUM_WAIT_OBJECTS> unreported;
        std::array<DWORD, MAXIMUM_WAIT_OBJECTS> index_of;
        nfds_t count = 0;
        for (DWORD i = 0; i < count_; ++i) {
            if (descriptors_[i].revents != 0 || objects_[i]->signalled_state() >= 0) continue;
            unreported[count] = pollfd{descriptors_[i].fd, POLLIN, 0};
            index_of[count++] = i;
        }
        if (count == 0) return;
        int ready;
        do ready = ::poll(unreported.data(), count, 0);
        while (ready < 0 && errno == EINTR);
        for (nfds_t k = 0; ready > 0 && k < count; ++k) descriptors_[index_of[k]].revents = unreported[k].revents;
    }

    // Notes the set of sockets a wait on object i serves, once for the whole wait.
    void hold_sockets_of(DWORD i) {
        pal::io_set* set = objects_[i]->attached_io();
        if (set == nullptr) return;
        serves_sockets_[i] = true;
        if (std::find(sets_.begin(), sets_.end(), set) != sets_.end()) return;
        set->note_waiter();
        sets_.push_back(set);
    }

    // Claims the one set for this wait and enters the watched descriptors in it; a set that
    // another thread waits in, or that cannot take them, is looked at between slices instead.
    void claim_set() {
        if (!claim_.take(*sets_[0])) return;
        pal::fixed_list<pal::wait_descriptor, MAXIMUM_WAIT_OBJECTS + 1> entries;
        for (DWORD i = 0; i < count_; ++i) entries.push_back(pal::wait_descriptor{descriptors_[i].fd, objects_[i]});
        if (queue_descriptor_ >= 0)
            entries.push_back(pal::wait_descriptor{queue_descriptor_, pal::current_thread_queue_holder()});
        if (claim_.set()->watch_for_wait(entries.begin(), watched_))
            own_set_ = claim_.set();
        else
            claim_.give_up();
    }

    // The lowest object signalled in memory, taken; count_ when none is, or when an object
    // before it has to be polled to tell (or, with `unserved_sockets`, is an event that sockets
    // not served yet could still set). `quiet` says whether every object is known to be quiet.
    // Once this wait has looked at the descriptors, an object that only a poll can tell is
    // known by that look.
    DWORD signalled_in_memory(bool unserved_sockets, bool& quiet) {
        quiet = true;
        for (DWORD i = 0; i < count_; ++i) {
            int state = objects_[i]->signalled_state();
            if (state < 0 && looked_) state = (descriptors_[i].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
            if (state < 0 || (state == 0 && unserved_sockets && serves_sockets_[i])) {
                quiet = false;
                return count_;
            }
            if (state > 0 && objects_[i]->acquire_for_wait()) return i;
        }
        return count_;
    }

    const DWORD count_;
    const int queue_descriptor_;
    // Only as many held as the wait names: most waits are on a few handles.
    pal::fixed_list<std::shared_ptr<pal::kernel_object>, MAXIMUM_WAIT_OBJECTS> objects_;
    std::array<bool, MAXIMUM_WAIT_OBJECTS> serves_sockets_{};
    // The sets the objects serve: each lives as long as the object it came from, held above.
    pal::fixed_list<pal::io_set*, MAXIMUM_WAIT_OBJECTS> sets_;
    set_claim claim_;
    pal::io_set* own_set_ = nullptr;  // the claimed set this wait waits in, if any
    bool looked_ = false;             // descriptors_ holds what the last poll or set wait found
    // The objects' descriptors, then the queue's; the first watched_ are written.
    std::array<pollfd, MAXIMUM_WAIT_OBJECTS + 1> descriptors_;
    nfds_t watched_ = 0;
};

// Waits in rounds until an object or the queue is signalled or the time runs out. A round that
// served sockets looks at the objects again at once, as their requests may have set one.
DWORD wait_any(DWORD count, const HANDLE* handles, DWORD milliseconds, int queue_descriptor) {
    any_wait wait(count, queue_descriptor);
    if (!wait.hold_objects(handles)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const wait_deadline deadline(milliseconds);
    bool served_last_round = false;
    bool looked_without_waiting = false;
    for (;;) {
        bool all_known_quiet;
        if (std::optional<DWORD> found = wait.found_in_memory(all_known_quiet)) {
            // A wait that keeps ending on what memory tells still has the sockets looked at now
            // and then: what they perform is found by the next wait.
            if (!served_last_round) wait.serve_sets_not_looked_at_lately();
            return *found;
        }
        const int timeout = deadline.poll_timeout();
        if (all_known_quiet && timeout == 0) return WAIT_TIMEOUT;
        if (!served_last_round && wait.serve_sets_ready_last()) {
            served_last_round = true;
            continue;
        }
        if (!looked_without_waiting && wait.signalled_in_memory_behind_others()) {
            looked_without_waiting = true;
            wait.look_without_waiting();
            continue;
        }
        int wait_error;
        int ready = wait.wait(served_last_round ? 0 : timeout, wait_error);
        if (ready < 0 && wait_error == EINTR) continue;
        if (ready < 0) {
            pal::set_last_error_from_errno(wait_error);
            return WAIT_FAILED;
        }
        const bool served = wait.serve_sets(ready);
        if (served && !served_last_round) {
            served_last_round = true;
            continue;
        }
        served_last_round = false;
        if (std::optional<DWORD> found = ready > 0 ? wait.found_by_wait() : std::nullopt) return *found;
        if (timeout == 0) return wait.found_at_deadline(served);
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
