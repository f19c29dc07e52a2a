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
// signalled; the lock keeps state, counter and pollers in step. Of several waiters on an
// auto-reset event only one takes it.
class unnamed_event : public pal::event_object {
public:
    unnamed_event(int descriptor, bool manual_reset, bool signalled)
        : descriptor_(descriptor), manual_reset_(manual_reset), signalled_(signalled), written_(signalled) {}
    ~unnamed_event() override { ::close(descriptor_); }

    int wait_descriptor() const override { return descriptor_; }

    void begin_poll() override {
        pal::lock_guard lock(mutex_);
        ++pollers_;
        if (signalled_.load(std::memory_order_relaxed) && !written_) written_ = write_signal();
    }

    void end_poll() override {
        pal::lock_guard lock(mutex_);
        --pollers_;
    }

    // A snapshot, as under the lock: a wait that acts on it takes the signal under the lock.
    int signalled_state() override { return signalled_.load(std::memory_order_acquire) ? 1 : 0; }

    bool acquire_for_wait() override {
        if (manual_reset_) return true;
        // Another waiter may have taken the signal since the poll: then this wait goes on.
        pal::lock_guard lock(mutex_);
        if (!signalled_.load(std::memory_order_relaxed)) return false;
        if (written_) take_signal();
        signalled_.store(false, std::memory_order_release);
        written_ = false;
        return true;
    }

    bool set() override {
        pal::lock_guard lock(mutex_);
        if (signalled_.load(std::memory_order_relaxed)) return true;
        if (pollers_ > 0) {
            if (!write_signal()) return false;
            written_ = true;
        }
        signalled_.store(true, std::memory_order_release);
        return true;
    }

    bool reset() override {
        pal::lock_guard lock(mutex_);
        if (!signalled_.load(std::memory_order_relaxed)) return true;
        if (written_ && !take_signal() && errno != EAGAIN) return false;
        signalled_.store(false, std::memory_order_release);
        written_ = false;
        return true;
    }

private:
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
    // Written under the lock; read without it only for a snapshot (signalled_state).
    std::atomic<bool> signalled_;
    bool written_ GUARDED_BY(mutex_);  // the counter is non-zero
    int pollers_ GUARDED_BY(mutex_) = 0;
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
