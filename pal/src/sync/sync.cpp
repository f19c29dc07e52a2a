#include "pal/sync.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "sync/event_object.h"
#include "named/object_folder.h"
#include "pal/errors.h"
#include "pal/named.h"
#include "pal/utf16.h"

namespace {

// An event on an eventfd. The event keeps its state in memory, and its counter is non-zero
// only while the event is signalled and a wait polls it (or has polled it since the signal):
// a set with no thread in a poll, the common case of a loop that sets its own port's event
// while it runs, makes no system call, nor does the reset that follows, nor setting a set
// event. A poll announced with begin_poll finds the counter written whenever the event is
// signalled. Of several waiters on an auto-reset event only one takes it.
//
// The state is one atomic word: signalled, written (the counter is non-zero) and the number of
// pollers. What needs no system call changes it without a lock: a set while nobody polls, a
// reset or a take while the counter is not written, a poll's start and end. What writes or
// reads the counter (a set while a poll is announced, a poll's start on a signalled event, a
// reset or take of a written one) happens under the lock, which keeps the counter and the word
// in step; the written flag changes only there.
class unnamed_event : public pal::event_object {
public:
    unnamed_event(int descriptor, bool manual_reset, bool signalled)
        : descriptor_(descriptor), manual_reset_(manual_reset), state_(signalled ? signalled_bit | written_bit : 0) {}
    ~unnamed_event() override { ::close(descriptor_); }

    int wait_descriptor() const override { return descriptor_; }

    void begin_poll() override {
        const std::uint32_t state = state_.fetch_add(one_poller, std::memory_order_acq_rel) + one_poller;
        // Signalled with the counter unwritten: written under the lock, marked written first, so
        // that no reset clears the signal without reading the counter back. A set that comes
        // after the count sees the poller and writes the counter itself.
        if ((state & signalled_bit) && !(state & written_bit)) write_for_poll();
    }

    void end_poll() override { state_.fetch_sub(one_poller, std::memory_order_acq_rel); }

    // A snapshot: a wait that acts on it takes the signal with acquire_for_wait.
    int signalled_state() override { return (state_.load(std::memory_order_acquire) & signalled_bit) ? 1 : 0; }

    bool acquire_for_wait() override {
        if (manual_reset_) return true;
        // Another waiter may have taken the signal since the poll: then this wait goes on.
        bool taken = false;
        if (clear_without_lock(taken)) return taken;
        pal::lock_guard lock(mutex_);
        const std::uint32_t state = state_.load(std::memory_order_acquire);
        if (!(state & signalled_bit)) return false;
        if (state & written_bit) take_signal();
        state_.fetch_and(~(signalled_bit | written_bit), std::memory_order_acq_rel);
        return true;
    }

    bool set() override {
        std::uint32_t state = state_.load(std::memory_order_acquire);
        for (;;) {
            if (state & signalled_bit) return true;
            if (state != 0) break;  // a poller: the counter is written under the lock
            if (state_.compare_exchange_weak(state, signalled_bit, std::memory_order_acq_rel)) return true;
        }
        pal::lock_guard lock(mutex_);
        state = state_.load(std::memory_order_acquire);
        for (;;) {
            if (state & signalled_bit) return true;
            // A poll that starts meanwhile fails the exchange: the counter is written for it.
            if (state >= one_poller) break;
            if (state_.compare_exchange_weak(state, state | signalled_bit, std::memory_order_acq_rel)) return true;
        }
        // Marked written before the counter is, as for a poll's start, so that no reset clears the
        // signal without reading the counter back; a set without the lock meanwhile (the pollers
        // gone) leaves both in step.
        state_.fetch_or(signalled_bit | written_bit, std::memory_order_acq_rel);
        if (write_signal()) return true;
        state_.fetch_and(~(signalled_bit | written_bit), std::memory_order_acq_rel);
        return false;
    }

    bool reset() override {
        bool taken = false;
        if (clear_without_lock(taken)) return true;
        pal::lock_guard lock(mutex_);
        const std::uint32_t state = state_.load(std::memory_order_acquire);
        if (!(state & signalled_bit)) return true;
        if ((state & written_bit) && !take_signal() && errno != EAGAIN) return false;
        state_.fetch_and(~(signalled_bit | written_bit), std::memory_order_acq_rel);
        return true;
    }

private:
    static constexpr std::uint32_t signalled_bit = 1;
    static constexpr std::uint32_t written_bit = 2;
    static constexpr std::uint32_t one_poller = 4;

    // Clears the signal when that needs no system call: true when done (`taken`: whether this
    // call cleared it; it was not signalled otherwise), false when the counter is written and
    // the lock is needed.
    bool clear_without_lock(bool& taken) {
        std::uint32_t state = state_.load(std::memory_order_acquire);
        for (;;) {
            if (!(state & signalled_bit)) return true;
            if (state & written_bit) return false;
            if (state_.compare_exchange_weak(state, state & ~signalled_bit, std::memory_order_acq_rel)) {
                taken = true;
                return true;
            }
        }
    }

    void write_for_poll() {
        pal::lock_guard lock(mutex_);
        std::uint32_t state = state_.load(std::memory_order_acquire);
        while ((state & signalled_bit) && !(state & written_bit)) {
            if (!state_.compare_exchange_weak(state, state | written_bit, std::memory_order_acq_rel)) continue;
            if (!write_signal()) state_.fetch_and(~written_bit, std::memory_order_acq_rel);
            return;
        }
    }

    // Makes the counter non-zero. False with errno on failure.
    bool write_signal() REQUIRES(mutex_) {
        const std::uint64_t one = 1;
        for (;;) {
            if (::write(descriptor_, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return true;
            if (errno == EINTR) continue;
            // The counter is at its maximum: it is non-zero already.
            return errno == EAGAIN;
        }
    }

    // Reads the counter back to zero. True when it was non-zero; false with errno EAGAIN when
    // it was not, or with another errno on failure.
    bool take_signal() REQUIRES(mutex_) {
        std::uint64_t count = 0;
        for (;;) {
            if (::read(descriptor_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return true;
            if (errno != EINTR) return false;
        }
    }

    const int descriptor_;
    const bool manual_reset_;
    pal::mutex mutex_;
    std::atomic<std::uint32_t> state_;
};

HANDLE create_unnamed_event(BOOL manual_reset, BOOL initial_state) {
    int descriptor = ::eventfd(initial_state ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) {
        pal::set_last_error_from_errno(errno);
        return nullptr;
    }
    std::shared_ptr<unnamed_event> event;
    try {
        event = std::make_shared<unnamed_event>(descriptor, manual_reset != FALSE, initial_state != FALSE);
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return pal::insert_handle(std::move(event));
}

BOOL event_call(HANDLE handle, bool (pal::event_object::*operation)()) {
    std::shared_ptr<pal::event_object> event = pal::find_object_as<pal::event_object>(handle);
    if (!event) return FALSE;
    if (((*event).*operation)()) return TRUE;
    pal::set_last_error_from_errno(errno);
    return FALSE;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
    if (name == nullptr || name[0] == L'\0') return create_unnamed_event(manual_reset, initial_state);
    try {
        return pal::create_named_event(attributes, manual_reset, initial_state, pal::utf16_to_utf8(name));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    if (name == nullptr || name[0] == '\0') return create_unnamed_event(manual_reset, initial_state);
    try {
        return pal::create_named_event(attributes, manual_reset, initial_state, name);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL SetEvent(HANDLE event) {
    return event_call(event, &pal::event_object::set);
}

BOOL ResetEvent(HANDLE event) {
    return event_call(event, &pal::event_object::reset);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    // Windows gives no failure here; without a lock nothing that follows is safe.
    if (pthread_mutex_init(&section->mutex, &attributes) != 0) std::abort();
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}
