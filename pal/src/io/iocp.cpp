/*
 * Implements Windows completion ports on top of a locked packet queue. CreateIoCompletionPort
 * makes a port_object, or binds an overlapped_object to a port under a key. Finished requests
 * (finish_locked) and PostQueuedCompletionStatus queue packets on the port.
 * GetQueuedCompletionStatus takes them through take and turns each take_result into a Windows
 * return and last error. Once a port's socket set has been made, it also gets an eventfd. Takers
 * on such a port wait inside the set through wait_serving, so they run socket work while they
 * wait, and every queue writes to the eventfd to wake them.
 */
#include "pal/iocp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <new>

#include "io/io_poller.h"
#include "kernel/kernel_object.h"
#include "io/overlapped_object.h"
#include "pal/errors.h"
#include "pal/sync.h"
#include "sync/event_object.h"
#include "io/port_object.h"

namespace pal {

namespace {

// How long a taker that cannot wait in the sockets' set (another thread waits there) waits
// before it looks at the set again.
const int unclaimed_slice_milliseconds = 5;

// One wait of a taker on a port whose sockets are watched: waits in the sockets' set, which
// reports the port's wake descriptor too, and performs what turned ready.
void wait_serving(io_set& sockets, int wake_descriptor, std::shared_ptr<const void> port, int timeout) {
    // woken says the wake descriptor turned readable, so its counter is drained only then; waited
    // says this thread got to wait in the set, otherwise it polls the descriptor alone.
    bool woken = false;
    bool waited = false;
    if (sockets.claim()) {
        const wait_descriptor wake{wake_descriptor, std::move(port)};
        if (sockets.watch_for_wait(&wake, 1)) {
            waited = true;
            bool readable[1] = {false};
            // A failed wait skips finish_wait, so readable stays false and the counter is left as
            // it is.
            if (sockets.wait(timeout) >= 0) sockets.finish_wait(readable);
            woken = readable[0];
        }
        sockets.release();
    }
    if (!waited) {
        pollfd watched{wake_descriptor, POLLIN, 0};
        // Worked numbers: timeout -1 or 100 gives a 5 ms slice, timeout 3 gives 3; take's loop
        // recomputes what is left after each slice.
        const int slice =
            timeout < 0 || timeout > unclaimed_slice_milliseconds ? unclaimed_slice_milliseconds : timeout;
        woken = ::poll(&watched, 1, slice) > 0;
        // Even without the claim this taker runs whatever the set has ready, so it keeps serving
        // the sockets.
        sockets.perform_ready();
    }
    if (woken) {
        std::uint64_t value;
        // The descriptor is non-blocking, so this read never blocks; it resets the eventfd counter
        // to zero so the next poll does not wake at once.
        ssize_t drained = ::read(wake_descriptor, &value, sizeof value);
        (void)drained;
    }
}

}  // namespace

port_object::port_object() : packets_(64) {}

port_object::~port_object() {
    lock_guard lock(mutex_);
    // The wake descriptor exists only once sockets() has made the set, hence the check.
    if (wake_descriptor_ >= 0) ::close(wake_descriptor_);
}

std::shared_ptr<io_set> port_object::sockets() {
    lock_guard lock(mutex_);
    if (!io_) {
        // The eventfd is made first; if it fails, null is returned with errno from eventfd.
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return nullptr;
        std::shared_ptr<io_set> made = io_set::create(true);
        if (!made) {
            // errno from the failed set creation is kept across the close, so the caller sees why
            // the set failed.
            const int error = errno;
            ::close(wake);
            errno = error;
            return nullptr;
        }
        // Both are stored together under the lock, so wake_descriptor_ is valid exactly when io_
        // is set, and later calls return the same set.
        io_ = std::move(made);
        wake_descriptor_ = wake;
    }
    return io_;
}

void port_object::wake_takers_locked(bool all) {
    // With no taker waiting nothing is signalled, so the eventfd counter does not build up while
    // nobody waits.
    if (waiting_takers_ == 0) return;
    // Takers on a port without a set wait on the condition; takers on a port with a set poll the
    // descriptor, so both are signalled.
    if (all)
        packet_queued_.notify_all();
    else
        packet_queued_.notify_one();
    if (wake_descriptor_ >= 0) {
        const std::uint64_t one = 1;
        ssize_t written = ::write(wake_descriptor_, &one, sizeof one);
        (void)written;  // a full counter wakes them as well
    }
}

void port_object::queue(const port_packet& packet) {
    lock_guard lock(mutex_);
    if (closed_) return;
    packets_.push_back(packet);
    // Cleared only after the push, under the lock, so a lock-free zero-wait take never misses a
    // packet that is already queued.
    open_and_empty_.store(false, std::memory_order_release);
    wake_takers_locked(false);
}

bool port_object::pop_locked(port_packet& packet) {
    if (packets_.empty()) return false;
    packet = packets_.front();
    packets_.pop_front();
    // The flag turns true only when the last packet leaves an open port; a closed port keeps it
    // false so takers reach the closed check.
    if (packets_.empty() && !closed_) open_and_empty_.store(true, std::memory_order_release);
    return true;
}

port_object::take_result port_object::take(port_packet& packet, DWORD milliseconds) {
    // A packet queued before the caller looked (its event set after it, say) is seen here.
    if (milliseconds == 0 && open_and_empty_.load(std::memory_order_acquire)) return take_result::timed_out;
    unique_lock lock(mutex_);
    if (closed_) return take_result::closed;
    if (pop_locked(packet)) return take_result::packet;
    if (milliseconds == 0) return take_result::timed_out;
    // Counted so wake_takers_locked knows whether anyone must be woken.
    ++waiting_takers_;
    const bool infinite = milliseconds == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The loop absorbs spurious wakeups and eventfd wakes that another taker has already drained.
    while (!closed_ && packets_.empty()) {
        // io_ is checked on each pass, so a taker that was waiting on the condition when the set
        // was made switches to serving it.
        if (io_) {
            // The port's sockets are served by this wait, as by a wait on their event.
            int timeout = -1;
            if (!infinite) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) break;
                timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            }
            std::shared_ptr<io_set> sockets = io_;
            const int wake = wake_descriptor_;
            lock.unlock();
            // The lock is dropped so queue can push and write the eventfd meanwhile;
            // shared_from_this keeps the port, and with it the descriptor its destructor closes,
            // alive through the wait.
            wait_serving(*sockets, wake, shared_from_this(), timeout);
            lock.lock();
        } else if (infinite) {
            lock.wait(packet_queued_);
        } else if (lock.wait_until(packet_queued_, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    --waiting_takers_;
    // Closing wins over a timeout; after a timed-out break, a packet queued at the last moment is
    // still taken.
    if (closed_) return take_result::closed;
    return pop_locked(packet) ? take_result::packet : take_result::timed_out;
}

void port_object::on_handle_closed() {
    lock_guard lock(mutex_);
    closed_ = true;
    // A zero-wait take then goes to the lock and reports closed instead of timing out.
    open_and_empty_.store(false, std::memory_order_release);
    packets_.clear();
    wake_takers_locked(true);
}

bool overlapped_object::bind_to_port(std::shared_ptr<port_object> port, ULONG_PTR key) {
    lock_guard lock(mutex_);
    // A second bind fails; CreateIoCompletionPort reports it as ERROR_INVALID_PARAMETER.
    if (port_) return false;
    port_ = std::move(port);
    key_ = key;
    return true;
}

void overlapped_object::skip_port_on_success(bool skip) {
    lock_guard lock(mutex_);
    skip_port_on_success_ = skip;
}

HANDLE overlapped_object::finish_locked(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
    // The result and the event are read out before the packet is queued, because once it is queued
    // a taker may free the OVERLAPPED.
    overlapped->Internal = error;
    overlapped->InternalHigh = bytes;
    HANDLE event = overlapped->hEvent;
    if (port_) port_->queue(port_packet{bytes, key_, overlapped, error});
    return event;
}

HANDLE overlapped_object::finish_at_once_locked(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
    // Worked case: with skip set, error 0 queues nothing, while a nonzero error still queues a
    // packet.
    if (error != 0 || !skip_port_on_success_) return finish_locked(overlapped, error, bytes);
    overlapped->Internal = 0;
    overlapped->InternalHigh = bytes;
    return overlapped->hEvent;
}

void signal_request_event(HANDLE event) {
    if (event == nullptr) return;
    // Setting the event must not change the caller's last error: a look-up that leaves it alone,
    // and the event's own set, which fails only through errno.
    std::shared_ptr<kernel_object> object = look_up_object(event);
    // A handle that is not an event, or is not found, is ignored.
    if (event_object* found = object ? object->as_event() : nullptr) found->set();
}

}  // namespace pal

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR completion_key, DWORD) {
    // INVALID_HANDLE_VALUE asks for a new, unbound port, which cannot be combined with an existing
    // port.
    if (file == INVALID_HANDLE_VALUE) {
        if (existing_port != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        try {
            return pal::insert_handle(std::make_shared<pal::port_object>());
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    std::shared_ptr<pal::overlapped_object> object = pal::find_object_as<pal::overlapped_object>(file);
    if (!object) return nullptr;
    std::shared_ptr<pal::port_object> port;
    HANDLE port_handle = existing_port;
    if (existing_port != nullptr) {
        port = pal::find_object_as<pal::port_object>(existing_port);
        if (!port) return nullptr;
    } else {
        try {
            port = std::make_shared<pal::port_object>();
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // On a bind failure a freshly made port is simply dropped, since it has no handle yet.
    if (!object->bind_to_port(port, completion_key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A new port gets its handle only after the bind succeeded.
    if (port_handle == nullptr) port_handle = pal::insert_handle(std::move(port));
    return port_handle;
}

BOOL GetQueuedCompletionStatus(HANDLE port_handle, LPDWORD bytes, PULONG_PTR completion_key, OVERLAPPED** overlapped,
                               DWORD milliseconds) {
    // All three outputs are required; *overlapped is then cleared so every failure without a
    // packet leaves it null.
    if (bytes == nullptr || completion_key == nullptr || overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *overlapped = nullptr;
    std::shared_ptr<pal::port_object> port = pal::find_object_as<pal::port_object>(port_handle);
    if (!port) return FALSE;
    pal::port_packet packet;
    switch (port->take(packet, milliseconds)) {
    case pal::port_object::take_result::timed_out: SetLastError(WAIT_TIMEOUT); return FALSE;
    case pal::port_object::take_result::closed: SetLastError(ERROR_ABANDONED_WAIT_0); return FALSE;
    case pal::port_object::take_result::packet: break;
    }
    *bytes = packet.bytes;
    *completion_key = packet.key;
    *overlapped = packet.overlapped;
    // As on Windows, a packet for a failed request fills every output yet returns FALSE with the
    // packet's error.
    if (packet.error != 0) {
        SetLastError(packet.error);
        return FALSE;
    }
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE port_handle, DWORD bytes, ULONG_PTR completion_key, OVERLAPPED* overlapped) {
    std::shared_ptr<pal::port_object> port = pal::find_object_as<pal::port_object>(port_handle);
    if (!port) return FALSE;
    try {
        // A posted packet always carries error 0; a closed port drops it while the call still
        // returns TRUE.
        port->queue(pal::port_packet{bytes, completion_key, overlapped, 0});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileCompletionNotificationModes(HANDLE file, UCHAR flags) {
    // Any bit outside the two accepted flags fails with ERROR_INVALID_PARAMETER.
    if (flags & ~(FILE_SKIP_COMPLETION_PORT_ON_SUCCESS | FILE_SKIP_SET_EVENT_ON_HANDLE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<pal::overlapped_object> object = pal::find_object_as<pal::overlapped_object>(file);
    if (!object) return FALSE;
    // Flags without the skip-port bit turn an earlier skip off again.
    object->skip_port_on_success((flags & FILE_SKIP_COMPLETION_PORT_ON_SUCCESS) != 0);
    return TRUE;
}
