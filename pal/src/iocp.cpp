/*
 * Implements completion ports as in-memory packet queues. port_object holds packets under a mutex
 * with a condition variable. overlapped_object records the port and key a handle reports to, and
 * finish_locked fills in a request's OVERLAPPED and queues its packet there.
 * CreateIoCompletionPort makes ports or binds handles to them, GetQueuedCompletionStatus takes
 * packets with a timeout, and PostQueuedCompletionStatus queues packets the caller builds. Closing
 * a port's handle drops its queued packets and wakes every taker with a closed result.
 */
#include "pal/iocp.h"

#include <chrono>
#include <new>

#include "port_object.h"
#include "kernel_object.h"
#include "overlapped_object.h"
#include "pal/errors.h"
#include "pal/sync.h"

namespace pal {

port_object::port_object() : packets_(64) {}

void port_object::queue(const port_packet& packet) {
    lock_guard lock(mutex_);
    // A packet queued after the close is dropped, so nothing survives the clear in
    // on_handle_closed.
    if (closed_) return;
    packets_.push_back(packet);
    // Takers register in waiting_takers_ under the same lock, so skipping the notify loses no
    // wakeup; one packet wakes one taker.
    if (waiting_takers_ > 0) packet_queued_.notify_one();
}

bool port_object::pop_locked(port_packet& packet) {
    if (packets_.empty()) return false;
    packet = packets_.front();
    packets_.pop_front();
    return true;
}

port_object::take_result port_object::take(port_packet& packet, DWORD milliseconds) {
    unique_lock lock(mutex_);
    if (closed_) return take_result::closed;
    if (pop_locked(packet)) return take_result::packet;
    // A zero timeout only polls and never blocks.
    if (milliseconds == 0) return take_result::timed_out;
    ++waiting_takers_;
    // The deadline is fixed once, so wakeups that find no packet do not stretch the wait: a 100 ms
    // take woken at 40 ms still ends at 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!closed_ && packets_.empty()) {
        if (milliseconds == INFINITE)
            lock.wait(packet_queued_);
        else if (lock.wait_until(packet_queued_, deadline) == std::cv_status::timeout)
            break;
    }
    --waiting_takers_;
    // A close outranks a packet; the close has cleared the queue anyway.
    if (closed_) return take_result::closed;
    // After a timeout, a packet that arrived right at the deadline is still taken.
    return pop_locked(packet) ? take_result::packet : take_result::timed_out;
}

void port_object::on_handle_closed() {
    lock_guard lock(mutex_);
    closed_ = true;
    packets_.clear();
    packet_queued_.notify_all();
}

bool overlapped_object::bind_to_port(std::shared_ptr<port_object> port, ULONG_PTR key) {
    lock_guard lock(mutex_);
    // A handle binds to one port only; a second bind fails, and CreateIoCompletionPort reports
    // ERROR_INVALID_PARAMETER.
    if (port_) return false;
    port_ = std::move(port);
    key_ = key;
    return true;
}

HANDLE overlapped_object::finish_locked(OVERLAPPED* overlapped, DWORD error, DWORD bytes) {
    overlapped->Internal = error;
    overlapped->InternalHigh = bytes;
    // The event is read before queuing, because once the packet is queued a taker may reuse the
    // OVERLAPPED; it is returned for the caller to set.
    HANDLE event = overlapped->hEvent;
    if (port_) port_->queue(port_packet{bytes, key_, overlapped, error});
    return event;
}

void signal_request_event(HANDLE event) {
    if (event != nullptr) {
        // Setting the event must not change the caller's last error.
        DWORD saved = GetLastError();
        SetEvent(event);
        SetLastError(saved);
    }
}

}  // namespace pal

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR completion_key, DWORD) {
    // INVALID_HANDLE_VALUE makes a fresh port, but only when no existing port is named.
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
    // find_object_as has already set ERROR_INVALID_HANDLE.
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
    // When the bind fails, a port made here is freed without ever getting a handle.
    if (!object->bind_to_port(port, completion_key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only a port made here gets a new handle; an existing port's handle is returned as passed.
    if (port_handle == nullptr) port_handle = pal::insert_handle(std::move(port));
    return port_handle;
}

BOOL GetQueuedCompletionStatus(HANDLE port_handle, LPDWORD bytes, PULONG_PTR completion_key, OVERLAPPED** overlapped,
                               DWORD milliseconds) {
    if (bytes == nullptr || completion_key == nullptr || overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *overlapped = nullptr;
    std::shared_ptr<pal::port_object> port = pal::find_object_as<pal::port_object>(port_handle);
    if (!port) return FALSE;
    pal::port_packet packet;
    switch (port->take(packet, milliseconds)) {
    case pal::port_object::take_result::timed_out:
        SetLastError(WAIT_TIMEOUT);
        return FALSE;
    case pal::port_object::take_result::closed:
        SetLastError(ERROR_ABANDONED_WAIT_0);
        return FALSE;
    case pal::port_object::take_result::packet:
        break;
    }
    *bytes = packet.bytes;
    *completion_key = packet.key;
    *overlapped = packet.overlapped;
    // A failed request's packet still fills every output, then returns FALSE with its error.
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
        // Posted packets carry error 0, so taking one returns TRUE.
        port->queue(pal::port_packet{bytes, completion_key, overlapped, 0});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}
