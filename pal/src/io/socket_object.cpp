#include "io/socket_object.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "errors/errno_mapping.h"
#include "sync/event_object.h"
#include "io/io_poller.h"
#include "kernel/kernel_object.h"
#include "pal/errors.h"

namespace pal {

DWORD socket_request_error(int error_number) {
    switch (error_number) {
    // Every way a connection can be lost reads as the network name being gone, as it does in
    // the completion status of a Windows socket request.
    case ECONNRESET:
    case EPIPE:
    case ENETRESET:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN: return ERROR_NETNAME_DELETED;
    case ECONNABORTED: return ERROR_CONNECTION_ABORTED;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case ENOBUFS:
    case ENOMEM: return ERROR_NO_SYSTEM_RESOURCES;
    case EMSGSIZE: return WSAEMSGSIZE;
    case ENOTCONN:
    case EDESTADDRREQ: return WSAENOTCONN;
    case EBADF:
    case ENOTSOCK: return ERROR_INVALID_HANDLE;
    default: return win32_error_from_errno(error_number);
    }
}

socket_object::socket_object(int descriptor, int family, int type, bool connected)
    : descriptor_(descriptor), family_(family), stream_(type == SOCK_STREAM) {
    flags_.connected_once = connected;
}

socket_object::~socket_object() {
    if (descriptor_ >= 0) ::close(descriptor_);
    lock_guard lock(mutex_);
    close_waiting_locked();
}

void socket_object::close_waiting_locked() {
    // Connections no accept got: their peers see them reset, as those of a closed backlog.
    while (!waiting_.empty()) {
        ::close(waiting_.front().descriptor);
        waiting_.pop_front();
    }
}

BOOL socket_object::read(void* buffer, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) {
    return start(request_kind::read,
                 pending_request{overlapped, static_cast<char*>(buffer), size, 0, INVALID_SOCKET, 0, 0}, transferred);
}

BOOL socket_object::read_from(void* buffer, DWORD size, sockaddr* from, int* from_length, DWORD* transferred,
                              OVERLAPPED* overlapped) {
    pending_request request{overlapped, static_cast<char*>(buffer), size, 0, INVALID_SOCKET, 0, 0};
    request.from = from;
    request.from_length = from_length;
    return start(request_kind::read, request, transferred);
}

BOOL socket_object::write(const void* data, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) {
    // The buffer is only read from; the request record keeps one pointer type for both ways.
    return start(
        request_kind::write,
        pending_request{overlapped, static_cast<char*>(const_cast<void*>(data)), size, 0, INVALID_SOCKET, 0, 0},
        transferred);
}

BOOL socket_object::accept(SOCKET accept_socket, void* buffer, DWORD local_address_length, DWORD remote_address_length,
                           DWORD* received, OVERLAPPED* overlapped) {
    return start(request_kind::accept,
                 pending_request{overlapped, static_cast<char*>(buffer), 0, 0, accept_socket, local_address_length,
                                 remote_address_length},
                 received);
}

BOOL socket_object::start(request_kind kind, const pending_request& request, DWORD* transferred) {
    HANDLE event = nullptr;
    BOOL started;
    {
        lock_guard lock(mutex_);
        started = start_locked(kind, request, transferred, event);
    }
    // After the lock is let go; setting the event keeps the last error.
    signal_request_event(event);
    return started;
}

BOOL socket_object::start_locked(request_kind kind, const pending_request& request, DWORD* transferred, HANDLE& event) {
    if (transferred != nullptr) *transferred = 0;
    // A listener has no data, its read queue holds accepts only; only a listener accepts.
    const DWORD refused = kind == request_kind::read && flags_.listening && !closed_      ? WSAENOTCONN
                          : kind == request_kind::accept && !flags_.listening && !closed_ ? WSAEINVAL
                                                                                          : 0;
    if (refused != 0) {
        if (request.overlapped != nullptr) request.overlapped->Internal = refused;
        SetLastError(refused);
        return FALSE;
    }
    request_queue& queue = kind == request_kind::write ? writes_ : reads_;
    const attempt_function attempt = kind == request_kind::read    ? &socket_object::attempt_read_locked
                                     : kind == request_kind::write ? &socket_object::attempt_write_locked
                                                                   : &socket_object::attempt_accept_locked;
    if (request.overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (closed_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    OVERLAPPED* overlapped = request.overlapped;
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    pending_request waiting = request;
    // A stream read that follows a short one on a socket bound to a port would most likely find
    // nothing yet: it waits for its descriptor to be reported readable, which the port's waiters
    // look at anyway, instead of costing a call that fails.
    // The same holds for an accept on a listener whose last accept emptied the kernel's queue.
    const bool skip_attempt = (kind == request_kind::read || (kind == request_kind::accept && waiting_.empty())) &&
                              flags_.read_drained && port_locked();
    if (queue.empty() && !skip_attempt) {
        // Nothing is ahead of this request in its direction: try it on the calling thread.
        attempt_outcome outcome = (this->*attempt)(waiting);
        if (outcome.finished) {
            if (outcome.error != 0 && outcome.error != ERROR_MORE_DATA) {
                // Failed at once: no packet, as Windows does for an immediate failure.
                overlapped->Internal = outcome.error;
                SetLastError(outcome.error);
                return FALSE;
            }
            event = finish_at_once_locked(overlapped, outcome.error, outcome.bytes);
            if (outcome.error != 0) {
                SetLastError(outcome.error);
                return FALSE;
            }
            if (transferred != nullptr) *transferred = outcome.bytes;
            return TRUE;
        }
        // Not finished: a TCP write may have gone out in part (waiting.done); the rest
        // follows in the background.
    }
    DWORD error = 0;
    try {
        queue.push_back(waiting);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error == 0) {
        error = update_interest_locked();
        if (error != 0) queue.pop_back();
    }
    if (error != 0) {
        if (waiting.done == 0) {
            overlapped->Internal = error;
            SetLastError(error);
            return FALSE;
        }
        // Part of a write went out already: the request cannot fail as if it never began, so it
        // completes through the port with the error and the bytes sent.
        event = finish_locked(overlapped, error, waiting.done);
    } else {
        attach_event_locked(overlapped->hEvent);
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

socket_object::attempt_outcome socket_object::attempt_read_locked(pending_request& request) {
    for (;;) {
        ssize_t result;
        if (!stream_) {
            // One datagram; MSG_TRUNC makes the call report its full length.
            socklen_t from_length = request.from != nullptr ? static_cast<socklen_t>(*request.from_length) : 0;
            result =
                ::recvfrom(descriptor_, static_cast<void*>(request.buffer), static_cast<std::size_t>(request.size),
                           MSG_DONTWAIT | MSG_TRUNC, request.from, request.from != nullptr ? &from_length : nullptr);
            if (result >= 0) {
                // The address is cut to the room given; the length says what was written.
                if (request.from != nullptr)
                    *request.from_length = std::min(*request.from_length, static_cast<int>(from_length));
                if (static_cast<std::size_t>(result) > request.size) return {true, ERROR_MORE_DATA, request.size};
                return {true, 0, static_cast<DWORD>(result)};
            }
        } else if (request.size == 0) {
            // A zero-byte read completes, with 0 bytes, once data or the end of the stream is there.
            char probe;
            result = ::recv(descriptor_, static_cast<void*>(&probe), std::size_t{1}, MSG_DONTWAIT | MSG_PEEK);
            if (result >= 0) return {true, 0, 0};
        } else {
            result = ::recv(descriptor_, static_cast<void*>(request.buffer), static_cast<std::size_t>(request.size),
                            MSG_DONTWAIT);
            if (result >= 0) {
                // Fewer bytes than asked for: the descriptor had no more just now.
                flags_.note_stream_read(result, request.size);
                return {true, 0, static_cast<DWORD>(result)};
            }
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {false, 0, 0};
        return {true, socket_request_error(errno), 0};
    }
}

socket_object::attempt_outcome socket_object::attempt_write_locked(pending_request& request) {
    // A datagram goes out whole in one call; a stream write goes on until every byte is out.
    bool first = true;
    while (first || request.done < request.size) {
        ssize_t result = ::send(descriptor_, static_cast<const void*>(request.buffer + request.done),
                                static_cast<std::size_t>(request.size - request.done), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {false, 0, 0};
            // Linux answers EPIPE for a stream that never connected as for a broken one.
            if (errno == EPIPE && stream_ && !flags_.connected_once) return {true, WSAENOTCONN, 0};
            return {true, socket_request_error(errno), request.done};
        }
        first = false;
        if (!stream_) return {true, 0, static_cast<DWORD>(result)};
        request.done += static_cast<DWORD>(result);
    }
    return {true, 0, request.done};
}

int socket_object::accept_batch_locked() {
    while (waiting_.size() < accept_batch) {
        waiting_connection next;
        next.remote_length = sizeof next.remote;
        next.descriptor = ::accept4(descriptor_, reinterpret_cast<sockaddr*>(&next.remote), &next.remote_length,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (next.descriptor < 0) {
            // A connection reset before it was taken is no connection: wait for the next.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                flags_.read_drained = true;
                return 0;
            }
            // Out of descriptors and the like: the connection stays queued in the kernel, and
            // the caller hears of the failure (unless connections were taken before it).
            return waiting_.empty() ? errno : 0;
        }
        try {
            waiting_.push_back(next);
        } catch (const std::bad_alloc&) {
            ::close(next.descriptor);
            return ENOMEM;
        }
    }
    return 0;
}

socket_object::attempt_outcome socket_object::attempt_accept_locked(pending_request& request) {
    if (waiting_.empty()) {
        if (const int error = accept_batch_locked()) return {true, socket_request_error(error), 0};
        if (waiting_.empty()) return {false, 0, 0};
    }
    const waiting_connection taken = waiting_.front();
    waiting_.pop_front();
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    if (::getsockname(taken.descriptor, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) {
        const int error = errno;
        ::close(taken.descriptor);
        return {true, socket_request_error(error), 0};
    }
    std::shared_ptr<socket_object> target =
        std::dynamic_pointer_cast<socket_object>(find_object(socket_to_handle(request.accept_socket)));
    if (!target) {
        // The accept socket was closed while the accept was pending.
        ::close(taken.descriptor);
        return {true, WSAENOTSOCK, 0};
    }
    const DWORD error = target->take_accepted_descriptor(taken.descriptor);
    if (error != 0) return {true, error, 0};
    std::memcpy(request.buffer, &local, std::min<std::size_t>(local_length, request.local_address_length));
    std::memcpy(request.buffer + request.local_address_length, &taken.remote,
                std::min<std::size_t>(taken.remote_length, request.remote_address_length));
    return {true, 0, 0};
}

bool socket_object::take_waiting_connection(waiting_connection& taken) {
    lock_guard lock(mutex_);
    if (closed_ || waiting_.empty()) return false;
    taken = waiting_.front();
    waiting_.pop_front();
    return true;
}

socket_call_result socket_object::send_counts(tcp_send_counts& counts) {
    lock_guard lock(mutex_);
    if (closed_) return {-1, EBADF};
    if (!flags_.connected_once) return {-1, ENOTCONN};
    const int error = read_tcp_send_counts(descriptor_, flags_.connect_begun, flags_.send_shut_down, counts);
    return {error == 0 ? 0 : -1, error};
}

bool socket_object::can_take_accepted_connection() {
    lock_guard lock(mutex_);
    return !closed_ && stream_ && !flags_.listening && !flags_.connected_once && !flags_.connect_begun;
}

DWORD socket_object::take_accepted_descriptor(int accepted) {
    lock_guard lock(mutex_);
    if (closed_) {
        ::close(accepted);
        return WSAENOTSOCK;
    }
    if (flags_.listening) {
        // It began listening after the accept was issued: it cannot become a connection.
        ::close(accepted);
        return WSAEINVAL;
    }
    stop_watching_locked();
    flags_.connected_once = true;
    // What was reported of the socket's own descriptor does not hold for the connection.
    flags_.read_drained = false;
    flags_.end_reported = false;
    // A caller blocked on the socket's own descriptor wakes on the new connection: it moves
    // onto that number. Otherwise the socket simply takes the new descriptor.
    if (blocked_callers_ > 0 && ::dup3(accepted, descriptor_, O_CLOEXEC) >= 0) {
        ::close(accepted);
    } else {
        ::close(descriptor_);
        descriptor_ = accepted;
    }
    return 0;
}

void socket_object::perform_locked(request_queue& queue, attempt_function attempt, std::vector<HANDLE>& events_to_set) {
    while (!queue.empty()) {
        pending_request& request = queue.front();
        attempt_outcome outcome = (this->*attempt)(request);
        if (!outcome.finished) return;
        OVERLAPPED* overlapped = request.overlapped;
        queue.pop_front();
        HANDLE event = finish_locked(overlapped, outcome.error, outcome.bytes);
        if (event != nullptr) events_to_set.push_back(event);
    }
}

void socket_object::finish_zero_byte_reads_locked(std::vector<HANDLE>& events_to_set) {
    while (!reads_.empty() && reads_.front().size == 0) {
        OVERLAPPED* overlapped = reads_.front().overlapped;
        reads_.pop_front();
        HANDLE event = finish_locked(overlapped, 0, 0);
        if (event != nullptr) events_to_set.push_back(event);
    }
}

void socket_object::fail_all_locked(DWORD error, std::vector<HANDLE>& events_to_set) {
    for (request_queue* queue : {&reads_, &writes_}) {
        while (!queue->empty()) {
            pending_request& request = queue->front();
            OVERLAPPED* overlapped = request.overlapped;
            DWORD done = request.done;
            queue->pop_front();
            HANDLE event = finish_locked(overlapped, error, done);
            if (event != nullptr) events_to_set.push_back(event);
        }
    }
}

DWORD socket_object::update_interest_locked() {
    // A socket watched before it was bound to a port moves to the port's set.
    if (watched_in_ && !watched_in_->waited_on() && port_locked()) stop_watching_locked();
    // Watched for every change from its first waiting request until it closes: edges, so that a
    // report with no request to perform costs nothing, and no request changes the watch.
    if (interest_ != 0 || (reads_.empty() && writes_.empty())) return 0;
    std::shared_ptr<io_set> set;
    if (port_locked())
        set = port_locked()->sockets();
    else if (io_poller* poller = io_poller::instance())
        set = poller->unbound_sockets();
    if (!set) return io_poller_error(errno);
    // The peer's end of stream is asked for as such: it may come in the same report as the
    // data before it, and a read that takes that data must not wait for another report.
    const std::uint32_t events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    if (!set->watch(descriptor_, events, this, false)) return io_poller_error(errno);
    watched_in_ = std::move(set);
    self_while_watched_ = shared_from_this();
    interest_ = events;
    return 0;
}

void socket_object::stop_watching_locked() {
    if (interest_ != 0) watched_in_->stop_watching(descriptor_, std::move(self_while_watched_));
    interest_ = 0;
    watched_in_.reset();
}

void socket_object::attach_event_locked(HANDLE event) {
    if (event == nullptr || event == attached_event_ || !watched_in_ || !watched_in_->waited_on()) return;
    const DWORD saved = GetLastError();
    if (std::shared_ptr<event_object> object = find_object_as<event_object>(event)) object->attach_io(watched_in_);
    SetLastError(saved);
    attached_event_ = event;
}

BOOL socket_object::cancel_io() {
    std::vector<HANDLE> events_to_set;
    {
        lock_guard lock(mutex_);
        if (closed_) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        fail_all_locked(ERROR_OPERATION_ABORTED, events_to_set);
    }
    for (HANDLE event : events_to_set) signal_request_event(event);
    return TRUE;
}

void socket_object::on_handle_closed() {
    std::vector<HANDLE> events_to_set;
    {
        lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        fail_all_locked(ERROR_OPERATION_ABORTED, events_to_set);
        close_waiting_locked();
        stop_watching_locked();
        if (blocked_callers_ > 0) {
            // Wakes callers blocked on the descriptor; the last of them closes it.
            ::shutdown(descriptor_, SHUT_RDWR);
        } else {
            close_descriptor_if_unused_locked();
        }
    }
    for (HANDLE event : events_to_set) signal_request_event(event);
}

void socket_object::close_descriptor_if_unused_locked() {
    if (closed_ && blocked_callers_ == 0 && descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

void socket_object::on_ready(std::uint32_t ready, std::vector<HANDLE>& events_to_set) {
    lock_guard lock(mutex_);
    if (closed_ || interest_ == 0) return;
    // Each change is reported once: what is pending is performed until the descriptor has no
    // more; with nothing pending, the next request tries at once.
    if (ready & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) {
        flags_.read_drained = false;
        if (ready & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) flags_.end_reported = true;
        if (!reads_.empty()) {
            // Reported readable just now, with no error: a zero-byte read that waits for data
            // completes without looking at the descriptor again. An error is read by the read.
            if ((ready & (EPOLLIN | EPOLLERR)) == EPOLLIN && stream_ && !flags_.listening)
                finish_zero_byte_reads_locked(events_to_set);
            perform_locked(
                reads_, flags_.listening ? &socket_object::attempt_accept_locked : &socket_object::attempt_read_locked,
                events_to_set);
        }
    }
    if ((ready & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && !writes_.empty())
        perform_locked(writes_, &socket_object::attempt_write_locked, events_to_set);
}

}  // namespace pal
