// The kernel object behind a SOCKET: its non-blocking descriptor, the overlapped requests
// pending on it (one queue per direction, served in issue order once the descriptor is ready,
// by a thread waiting on its port or event, or by the I/O thread: io_poller.h) and the
// support for the blocking Winsock calls. Any thread may use it; its mutex guards everything.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/growing_ring.h"
#include "io/overlapped_object.h"
#include "io/tcp_send_counts.h"

namespace pal {

// An overlapped request waiting on a socket: where its bytes go or come from, and how many
// of them a write has sent so far. An accept (a read request of a listening socket) names the
// socket the connection goes to and the room for each of the two addresses it writes. A
// datagram read may name where its sender's address and that address's length go.
struct pending_request {
    OVERLAPPED* overlapped;
    char* buffer;
    DWORD size;
    DWORD done;
    SOCKET accept_socket;
    DWORD local_address_length;
    DWORD remote_address_length;
    sockaddr* from = nullptr;
    int* from_length = nullptr;
};

// The requests of one direction, first in first out.
typedef growing_ring<pending_request> request_queue;

// What the Winsock calls keep of a socket's state. A call run by run_locked or run_blocking
// may take it as a second argument, and read or change it while the socket's lock is held.
struct socket_flags {
    bool listening = false;
    bool send_shut_down = false;
    // A stream socket that connected, or holds an accepted connection, at some time: a send on
    // one that never did is not connected (10057), on one whose connection broke it is reset.
    bool connected_once = false;
    // connect was called on it: it can no longer take an accepted connection.
    bool connect_begun = false;
    // ioctlsocket FIONBIO: recv gives 10035 instead of waiting.
    bool non_blocking = false;
    // The last stream read, overlapped or recv, took fewer bytes than it asked for (on a
    // listener: the last accept took every connection the kernel had), and the descriptor has
    // not been reported readable since: it had nothing more just then.
    bool read_drained = false;
    // The peer's end of stream, or the connection's failure, was reported. No report follows
    // it, however the reads that come after it go, so from then on no read waits for one.
    bool end_reported = false;

    // Notes a stream read that took `got` of the `asked` bytes (negative: it failed).
    void note_stream_read(long got, std::size_t asked) {
        read_drained = got > 0 && static_cast<std::size_t>(got) < asked && !end_reported;
    }
};

// A connection a listener's accept took from the kernel ahead of the request that gets it:
// its descriptor and the peer's address.
struct waiting_connection {
    int descriptor;
    sockaddr_storage remote;
    socklen_t remote_length;
};

// Outcome of a call made on the descriptor: the call's result, and its errno when negative.
struct socket_call_result {
    long value;
    int error;
};

class socket_object : public overlapped_object {
public:
    // Takes over a non-blocking descriptor of the given family (AF_INET, ...) and type
    // (SOCK_STREAM, SOCK_DGRAM, ...); `connected` for the descriptor of an accepted connection.
    socket_object(int descriptor, int family, int type, bool connected = false);
    ~socket_object() override;

    bool is_stream() const { return stream_; }
    int family() const { return family_; }

    BOOL read(void* buffer, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) override;
    // A read that also writes the sender's address of the datagram it takes to `from`, and its
    // length to `*from_length` (which holds the room there), when it completes; a stream
    // socket leaves both alone.
    BOOL read_from(void* buffer, DWORD size, sockaddr* from, int* from_length, DWORD* transferred,
                   OVERLAPPED* overlapped);
    BOOL write(const void* data, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) override;
    BOOL cancel_io() override;
    // AcceptEx on this listening socket (sockets.h): the next connection goes to
    // `accept_socket`, and the local and remote addresses are written to `buffer` and
    // `buffer + local_address_length`.
    BOOL accept(SOCKET accept_socket, void* buffer, DWORD local_address_length, DWORD remote_address_length,
                DWORD* received, OVERLAPPED* overlapped);
    // Completes every pending request with 995 and closes the descriptor (once no blocking
    // call is waiting on it any more).
    void on_handle_closed() override;

    // The descriptor reported `ready` (epoll events) to the set it is watched in: performs
    // what can be done and appends the events of finished requests to `events_to_set`. Called
    // by whichever thread serves the set (io_poller.h).
    void on_ready(std::uint32_t ready, std::vector<HANDLE>& events_to_set) EXCLUDES(mutex_);

    // Runs call(descriptor) or call(descriptor, flags) once under the lock. EBADF once the
    // socket is closed.
    template <class Call>
    socket_call_result run_locked(Call call) EXCLUDES(mutex_);

    // Runs attempt(descriptor) or attempt(descriptor, flags), a non-blocking call that fails
    // with EAGAIN while it cannot go on, until it does something else, waiting for `wanted`
    // poll events in between without holding the lock. EBADF when the socket was closed
    // before, EINTR when it was closed during the wait.
    template <class Attempt>
    socket_call_result run_blocking(short wanted, Attempt attempt) EXCLUDES(mutex_);

    // WSAIoctl SIO_TCP_INFO's counts of the connected stream socket's sending (tcp_send_counts.h),
    // whatever writes are pending: 0, or -1 and the errno. ENOTCONN for a socket that never
    // connected.
    socket_call_result send_counts(tcp_send_counts& counts) EXCLUDES(mutex_);

    // True when the socket can take an accepted connection: an open stream socket that is
    // neither listening nor connecting or connected, now or before. Takes the lock.
    bool can_take_accepted_connection() EXCLUDES(mutex_);
    // The oldest connection an accept took from the kernel ahead of its caller, taken out of
    // the listener; false when there is none. Takes the lock.
    bool take_waiting_connection(waiting_connection& taken) EXCLUDES(mutex_);
    // Gives the socket the accepted connection's descriptor, keeping its own descriptor
    // number. Called by the listener's accept step with the listener's lock held (listener
    // first, then this socket). 0, or the Windows error when the socket was closed meanwhile
    // (the accepted descriptor is closed then).
    DWORD take_accepted_descriptor(int accepted) EXCLUDES(mutex_);

private:
    struct attempt_outcome {
        bool finished;
        DWORD error;
        DWORD bytes;
    };
    typedef attempt_outcome (socket_object::*attempt_function)(pending_request&);

    enum class request_kind { read, write, accept };
    // Starts a request: at once when nothing of its direction is pending and it can complete,
    // else queued for the I/O thread. The event of a request that completed at once is set
    // after the lock is let go.
    BOOL start(request_kind kind, const pending_request& request, DWORD* transferred) EXCLUDES(mutex_);
    BOOL start_locked(request_kind kind, const pending_request& request, DWORD* transferred, HANDLE& event)
        REQUIRES(mutex_);
    attempt_outcome attempt_read_locked(pending_request& request) REQUIRES(mutex_);
    attempt_outcome attempt_write_locked(pending_request& request) REQUIRES(mutex_);
    attempt_outcome attempt_accept_locked(pending_request& request) REQUIRES(mutex_);
    // Takes every connection the kernel has waiting, up to a batch, into waiting_; 0, or the
    // errno of an accept that failed with none taken.
    int accept_batch_locked() REQUIRES(mutex_);
    void close_waiting_locked() REQUIRES(mutex_);
    void perform_locked(request_queue& queue, attempt_function attempt, std::vector<HANDLE>& events_to_set)
        REQUIRES(mutex_);
    // Completes the zero-byte reads at the head of the read queue, with 0 bytes: the descriptor
    // was reported readable.
    void finish_zero_byte_reads_locked(std::vector<HANDLE>& events_to_set) REQUIRES(mutex_);
    void fail_all_locked(DWORD error, std::vector<HANDLE>& events_to_set) REQUIRES(mutex_);
    // Watches the descriptor, from its first waiting request on, for every change to readable
    // or writable (edge-triggered: one report per change, whatever is pending), in its port's
    // set once it has one. 0, or the Windows error when the I/O thread cannot be had or cannot
    // watch the descriptor.
    DWORD update_interest_locked() REQUIRES(mutex_);
    void stop_watching_locked() REQUIRES(mutex_);
    // A pending request's event: a wait on it serves the set the socket is watched in.
    void attach_event_locked(HANDLE event) REQUIRES(mutex_);
    void close_descriptor_if_unused_locked() REQUIRES(mutex_);

    static const int wait_slice_milliseconds = 100;
    // Connections one accept takes from the kernel at most.
    static const std::size_t accept_batch = 64;

    int descriptor_ GUARDED_BY(mutex_);
    const int family_;
    const bool stream_;
    bool closed_ GUARDED_BY(mutex_) = false;
    socket_flags flags_ GUARDED_BY(mutex_);
    int blocked_callers_ GUARDED_BY(mutex_) = 0;
    request_queue reads_ GUARDED_BY(mutex_);
    request_queue writes_ GUARDED_BY(mutex_);
    // A listener's connections taken from the kernel by an accept and not yet handed to one,
    // oldest first; never more than a batch.
    growing_ring<waiting_connection> waiting_ GUARDED_BY(mutex_);
    std::uint32_t interest_ GUARDED_BY(mutex_) = 0;
    // The set the descriptor is watched in while interest_ is not 0: its port's, or the set of
    // sockets bound to no port. Its entry names this object, which keeps itself alive meanwhile.
    std::shared_ptr<io_set> watched_in_ GUARDED_BY(mutex_);
    std::shared_ptr<kernel_object> self_while_watched_ GUARDED_BY(mutex_);
    // The last event attached to that set, so that the next request with it costs no look-up.
    HANDLE attached_event_ GUARDED_BY(mutex_) = nullptr;
};

// Windows error of a socket request that failed with errno `error_number`.
DWORD socket_request_error(int error_number);

// Calls call(descriptor), or call(descriptor, flags) when it takes the flags.
template <class Call>
long call_with_flags(Call& call, int descriptor, socket_flags& flags) {
    if constexpr (std::is_invocable_v<Call&, int, socket_flags&>)
        return call(descriptor, flags);
    else
        return call(descriptor);
}

template <class Call>
socket_call_result socket_object::run_locked(Call call) {
    lock_guard lock(mutex_);
    if (closed_) return {-1, EBADF};
    long value = call_with_flags(call, descriptor_, flags_);
    return {value, value < 0 ? errno : 0};
}

template <class Attempt>
socket_call_result socket_object::run_blocking(short wanted, Attempt attempt) {
    unique_lock lock(mutex_);
    if (closed_) return {-1, EBADF};
    for (;;) {
        long value = call_with_flags(attempt, descriptor_, flags_);
        if (value >= 0) return {value, 0};
        int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return {-1, error};
        // The descriptor stays open while a caller waits on it, even if the socket closes.
        ++blocked_callers_;
        pollfd watched{descriptor_, wanted, 0};
        lock.unlock();
        ::poll(&watched, 1, wait_slice_milliseconds);
        lock.lock();
        --blocked_callers_;
        if (closed_) {
            close_descriptor_if_unused_locked();
            return {-1, EINTR};
        }
    }
}

}  // namespace pal
