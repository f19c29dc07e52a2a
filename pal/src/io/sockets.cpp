/*
 * Implements the Winsock socket calls over Linux sockets. Each SOCKET is a handle in the kernel
 * object table that names a pal::socket_object, and that object owns a descriptor which is always
 * non-blocking. A call looks the object up with find_socket and turns bad arguments into Winsock
 * errors. It then runs the system call through run_locked, which makes one attempt under the
 * socket's lock and with its socket_flags, or through run_blocking with a poll event to wait for,
 * and it turns any errno into the thread's Winsock error. WSAStartup and WSACleanup keep a shared
 * count that the socket calls check first, so WSAStartup must come before them. The socket_flags
 * record what Linux does not keep, such as the blocking mode, listening, a shut-down send side and
 * a finished connect, and later calls read them to answer in Winsock terms.
 */
#include "pal/sockets.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "errors/errno_mapping.h"
#include "kernel/kernel_object.h"
#include "pal/errors.h"
#include "pal/handles.h"
#include "io/socket_object.h"
#include "io/winsock_startup.h"

namespace {

// Net number of successful WSAStartup calls not yet matched by WSACleanup. It is atomic because
// any thread may start or clean up, and it never drops below zero because WSACleanup only
// decrements a positive value.
std::atomic<int> startup_count{0};

}  // namespace

bool pal::winsock_started() {
    // On false the last error is already set, so callers can return their own failure value at
    // once.
    if (startup_count.load(std::memory_order_acquire) > 0) return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

namespace {

bool started() {
    return pal::winsock_started();
}

// The open socket a SOCKET names; null with 10093 before start-up, 10038 for anything else.
std::shared_ptr<pal::socket_object> find_socket(SOCKET s) {
    if (!started()) return nullptr;
    // A handle that names another kind of kernel object, or nothing, casts to null here. The
    // shared_ptr then holds the socket for the rest of the call.
    std::shared_ptr<pal::socket_object> socket =
        std::dynamic_pointer_cast<pal::socket_object>(pal::find_object(pal::socket_to_handle(s)));
    if (!socket) WSASetLastError(WSAENOTSOCK);
    return socket;
}

int fail(int error_number) {
    // The errno goes through the shared mapping into the thread's Winsock error, and SOCKET_ERROR
    // comes back so that call sites can return it directly.
    pal::set_winsock_error_from_errno(error_number);
    return SOCKET_ERROR;
}

int fail_with(int winsock_error) {
    // Used for errors already in Winsock terms, such as argument checks, where there is no errno.
    WSASetLastError(winsock_error);
    return SOCKET_ERROR;
}

// SOCKET_ERROR with the call's error, or its (int) result.
int outcome(const pal::socket_call_result& result) {
    // run_locked and run_blocking report a failure as a negative value with the errno kept in
    // error. A non-negative value is a byte count or a descriptor.
    if (result.value < 0) return fail(result.error);
    return static_cast<int>(result.value);
}

// Data-transfer flags, whose Windows values are the Linux ones; false for any other flag.
bool transfer_flags(int flags, int& native) {
    const int known = MSG_OOB | MSG_PEEK | MSG_DONTROUTE;
    // For example, MSG_PEEK | MSG_OOB passes unchanged, while any bit outside the three makes the
    // callers answer WSAEOPNOTSUPP.
    if ((flags & ~known) != 0) return false;
    native = flags;
    return true;
}

bool timeout_or_linger(int level, int option) {
    // Of these three options, setsockopt accepts only an SO_LINGER that closes without lingering,
    // and getsockopt refuses all of them with WSAENOPROTOOPT.
    return level == SOL_SOCKET && (option == SO_RCVTIMEO || option == SO_SNDTIMEO || option == SO_LINGER);
}

// SO_LINGER switched off, or {1, 0}: the close resets the connection at once. A close that
// lingers would hold the closing thread until its bytes are out, which no call here may do.
bool closes_without_lingering(int level, int option, const char* value, int value_length) {
    // A value of any other size is not read, and setsockopt then refuses the option.
    if (level != SOL_SOCKET || option != SO_LINGER || value_length != static_cast<int>(sizeof(linger))) return false;
    linger wanted;
    // memcpy is used because the caller's char buffer need not be aligned for linger.
    std::memcpy(&wanted, value, sizeof wanted);
    // For example, {0, 30} and {1, 0} pass, while {1, 5} does not.
    return wanted.l_onoff == 0 || wanted.l_linger == 0;
}

// Copies the length the system reported back to a Winsock length argument: 10014 when the
// caller's space was too small for the address.
bool report_length(socklen_t length, int* address_length) {
    // On false the caller's length is left unchanged. For example, a 16-byte IPv4 address with
    // *address_length 28 sets it to 16, while with 8 it returns false and leaves 8.
    if (static_cast<long>(length) > *address_length) return false;
    *address_length = static_cast<int>(length);
    return true;
}

// send and sendto: a stream socket blocks until every byte is handed to the system.
int send_blocking(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    int native = 0;
    // These checks come after the lookup, so a bad SOCKET is reported before a bad buffer is.
    if (length < 0 || (data == nullptr && length > 0) || (to != nullptr && to_length < 0)) return fail_with(WSAEFAULT);
    if (!transfer_flags(flags, native)) return fail_with(WSAEOPNOTSUPP);
    const bool stream = socket->is_stream();
    if (stream) to = nullptr;  // a connected stream ignores the address, as Windows does
    int sent = 0;
    // The loop runs at least once, so a zero-length send still reaches the system call. For
    // example, a stream send of 100 bytes whose first pass takes 60 sends the last 40 from data +
    // 60 in a second pass.
    do {
        pal::socket_call_result result =
            socket->run_blocking(POLLOUT, [&](int descriptor, pal::socket_flags& state) -> long {
                // Checked on each attempt, so a send begun before shutdown(SD_SEND or SD_BOTH)
                // stops with ESHUTDOWN at its next pass.
                if (state.send_shut_down) {
                    errno = ESHUTDOWN;
                    return -1;
                }
                long result =
                    ::sendto(descriptor, static_cast<const void*>(data + sent), static_cast<std::size_t>(length - sent),
                             native | MSG_DONTWAIT | MSG_NOSIGNAL, to, static_cast<socklen_t>(to ? to_length : 0));
                // Linux answers EPIPE for a stream that never connected as for a broken one.
                if (result < 0 && errno == EPIPE && stream && !state.connected_once) errno = ENOTCONN;
                return result;
            });
        if (result.value < 0) return fail(result.error);
        sent += static_cast<int>(result.value);
        // A datagram is handed over whole in one call, so one pass is the answer.
        if (!stream) return sent;
    } while (sent < length);
    return sent;
}

// recv and recvfrom: waits for data; a datagram longer than the buffer gives 10040.
int receive_blocking(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    int native = 0;
    if (length < 0 || (buffer == nullptr && length > 0)) return fail_with(WSAEFAULT);
    // from_length is read before the call, so it must be present and non-negative whenever an
    // address is wanted.
    if (from != nullptr && (from_length == nullptr || *from_length < 0)) return fail_with(WSAEFAULT);
    if (!transfer_flags(flags, native)) return fail_with(WSAEOPNOTSUPP);
    const bool stream = socket->is_stream();
    // MSG_TRUNC makes recvfrom return the datagram's full length even when the buffer took less,
    // and the check for WSAEMSGSIZE below relies on that.
    if (!stream) native |= MSG_TRUNC;
    socklen_t address_length = from != nullptr ? static_cast<socklen_t>(*from_length) : 0;
    auto attempt = [&](int descriptor, pal::socket_flags& state) -> long {
        // Each attempt starts again from the caller's size, since an earlier try may have
        // overwritten address_length.
        address_length = from != nullptr ? static_cast<socklen_t>(*from_length) : 0;
        const long got = ::recvfrom(descriptor, static_cast<void*>(buffer), static_cast<std::size_t>(length),
                                    native | MSG_DONTWAIT, from, from != nullptr ? &address_length : nullptr);
        // A stream that gave fewer bytes than asked for had no more: the socket's next
        // overlapped read waits for it to turn readable instead of trying at once.
        if (stream && got >= 0) state.note_stream_read(got, static_cast<std::size_t>(length));
        return got;
    };
    // A non-blocking socket is tried once, under the same lock that reads its mode.
    bool waits = false;
    pal::socket_call_result result = socket->run_locked([&](int descriptor, pal::socket_flags& state) -> long {
        // A blocking socket gets 0 from here without any read. waits tells the two cases apart,
        // because 0 is also a valid empty read.
        waits = !state.non_blocking;
        return waits ? 0 : attempt(descriptor, state);
    });
    if (waits) result = socket->run_blocking(POLLIN, attempt);
    if (result.value < 0) return fail(result.error);
    // Checked only after the read, because only then is the sender's address length known.
    if (from != nullptr && !report_length(address_length, from_length)) return fail_with(WSAEFAULT);
    // For example, a 1500-byte datagram into a 512-byte buffer gives 1500 under MSG_TRUNC. The
    // buffer holds the first 512 bytes and the call fails with WSAEMSGSIZE.
    if (!stream && result.value > length) return fail_with(WSAEMSGSIZE);
    return static_cast<int>(result.value);
}

}  // namespace

int WSAStartup(WORD version_requested, LPWSADATA data) {
    // Failures here are returned as the result, not set as the last error.
    if (data == nullptr) return WSAEFAULT;
    // The low byte holds the major version and the high byte the minor, as MAKEWORD builds them.
    const BYTE major = LOBYTE(version_requested);
    const BYTE minor = HIBYTE(version_requested);
    if (major == 0) return WSAVERNOTSUPPORTED;
    const WORD highest = MAKEWORD(2, 2);
    // Zeroing first leaves every field that is not set below at zero.
    std::memset(data, 0, sizeof *data);
    // For example, a request for 3.0 or 2.5 gets 2.2, and a request for 1.1 gets 1.1 back
    // unchanged.
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? highest : version_requested;
    data->wHighVersion = highest;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    // The count is raised last, so a refused request leaves it as it was.
    startup_count.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int WSACleanup() {
    int count = startup_count.load(std::memory_order_acquire);
    // A compare-exchange loop is used instead of fetch_sub so that cleanups racing each other
    // never drive the count below zero. A failed exchange reloads count and tests it again.
    while (count > 0 && !startup_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {}
    // count holds the value seen before the successful decrement, so zero or less here means no
    // start-up was outstanding.
    if (count <= 0) return fail_with(WSANOTINITIALISED);
    return 0;
}

SOCKET WSASocketW(int address_family, int type, int protocol, LPWSAPROTOCOL_INFOW protocol_info, GROUP, DWORD) {
    if (!started()) return INVALID_SOCKET;
    if (protocol_info != nullptr) {
        WSASetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    // Any SOCK_NONBLOCK or SOCK_CLOEXEC the caller passed is removed from the type the object
    // records and then forced on the descriptor. Blocking behaviour comes from the socket's flags
    // instead.
    const int plain_type = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    int descriptor = ::socket(address_family, plain_type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) {
        fail(errno);
        return INVALID_SOCKET;
    }
    try {
        // If allocation throws, the descriptor is closed here and the call fails with WSAENOBUFS.
        return pal::handle_to_socket(
            pal::insert_handle(std::make_shared<pal::socket_object>(descriptor, address_family, plain_type)));
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        WSASetLastError(WSAENOBUFS);
        return INVALID_SOCKET;
    }
}

int bind(SOCKET s, const sockaddr* address, int address_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    if (address == nullptr || address_length < 0) return fail_with(WSAEFAULT);
    const bool stream = socket->is_stream();
    // SO_REUSEADDR is set on every bind of a stream socket and its result is ignored. Only bind's
    // own result is reported.
    return outcome(socket->run_locked([&](int descriptor) -> long {
        if (stream) {
            // A port whose listener closed is free again at once (its old connections may
            // linger in TIME_WAIT); an active listener still keeps it.
            const int on = 1;
            ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, static_cast<const void*>(&on), socklen_t{sizeof on});
        }
        return ::bind(descriptor, address, static_cast<socklen_t>(address_length));
    }));
}

namespace {

// True for an IP socket address whose port is 0 (the socket is not bound) or whose address is
// the wildcard; false for other families.
bool has_no_port(const sockaddr_storage& address) {
    // The port is read through the structure of the matching family. sockaddr_storage is large and
    // aligned enough for either.
    if (address.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(address).sin_port == 0;
    if (address.ss_family == AF_INET6) return reinterpret_cast<const sockaddr_in6&>(address).sin6_port == 0;
    return false;
}

bool is_wildcard(const sockaddr* address, int address_length) {
    // The length check keeps a short buffer from being read past its end. An address too short for
    // its family counts as not a wildcard and is left to ::connect.
    if (address->sa_family == AF_INET && address_length >= static_cast<int>(sizeof(sockaddr_in)))
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(INADDR_ANY);
    if (address->sa_family == AF_INET6 && address_length >= static_cast<int>(sizeof(sockaddr_in6)))
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

}  // namespace

int listen(SOCKET s, int backlog) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    return outcome(socket->run_locked([&](int descriptor, pal::socket_flags& state) -> long {
        // Linux binds an unbound socket to a port of its choice; Windows refuses it.
        sockaddr_storage bound{};
        socklen_t bound_length = sizeof bound;
        // If getsockname itself fails, this check is skipped and listen decides. For example, an
        // unbound IPv4 TCP socket reports port 0, so the call fails with EINVAL.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0 && has_no_port(bound)) {
            errno = EINVAL;
            return -1;
        }
        long result = ::listen(descriptor, backlog);
        // shutdown later reads this to refuse a listener.
        if (result == 0) state.listening = true;
        return result;
    }));
}

int connect(SOCKET s, const sockaddr* address, int address_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    if (address == nullptr || address_length < 0) return fail_with(WSAEFAULT);
    // Linux takes the wildcard address for this host; Windows refuses it as a destination.
    if (is_wildcard(address, address_length)) return fail_with(WSAEADDRNOTAVAIL);
    pal::socket_call_result begun = socket->run_locked([&](int descriptor, pal::socket_flags& state) -> long {
        // Set whether or not the connect goes on to succeed.
        state.connect_begun = true;
        long result = ::connect(descriptor, address, static_cast<socklen_t>(address_length));
        if (result == 0) state.connected_once = true;
        return result;
    });
    if (begun.value == 0) return 0;
    // EINPROGRESS is the normal answer of the non-blocking descriptor, and both it and EINTR lead
    // to waiting for the result.
    if (begun.error != EINPROGRESS && begun.error != EINTR) return fail(begun.error);
    // The descriptor is non-blocking; wait for the outcome as a blocking Windows socket does.
    return outcome(socket->run_blocking(POLLOUT, [](int descriptor, pal::socket_flags& state) -> long {
        pollfd watched{descriptor, POLLOUT, 0};
        // A zero-timeout poll inside the attempt separates a real completion from a wake-up with
        // nothing ready. EAGAIN reports that nothing is ready yet.
        int ready = ::poll(&watched, 1, 0);
        if (ready < 0) return -1;
        if (ready == 0) {
            errno = EAGAIN;
            return -1;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR carries the connect's result, and a nonzero value becomes the errno that the
        // call fails with, for example ECONNREFUSED.
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, static_cast<void*>(&error), &length) != 0) return -1;
        if (error != 0) {
            errno = error;
            return -1;
        }
        state.connected_once = true;
        return 0;
    }));
}

SOCKET accept(SOCKET s, sockaddr* address, int* address_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return INVALID_SOCKET;
    if (address != nullptr && (address_length == nullptr || *address_length < 0)) {
        WSASetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    // A connection an overlapped accept took from the kernel ahead of its request comes first.
    pal::waiting_connection taken{};
    // remote_length starts at the full storage size so that any family's address fits.
    taken.remote_length = sizeof taken.remote;
    sockaddr_storage& peer = taken.remote;
    // These references alias the fields of taken, so both paths leave the peer's address in the
    // same place.
    socklen_t& peer_length = taken.remote_length;
    int descriptor = -1;
    if (socket->take_waiting_connection(taken)) {
        descriptor = taken.descriptor;
    } else {
        auto attempt = [&](int listening) -> long {
            for (;;) {
                // Reset on each try, because a failed accept4 may have changed it.
                peer_length = sizeof peer;
                int accepted = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                // A connection reset before it was taken is no connection: wait for the next.
                if (accepted >= 0 || errno != ECONNABORTED) return accepted;
            }
        };
        // A non-blocking listener is tried once, under the same lock that reads its mode.
        bool waits = false;
        pal::socket_call_result result = socket->run_locked([&](int listening, pal::socket_flags& state) -> long {
            // A blocking listener gets 0 from here without accepting. waits decides whether
            // run_blocking makes the attempt instead.
            waits = !state.non_blocking;
            return waits ? 0 : attempt(listening);
        });
        if (waits) result = socket->run_blocking(POLLIN, attempt);
        if (result.value < 0) {
            fail(result.error);
            return INVALID_SOCKET;
        }
        descriptor = static_cast<int>(result.value);
    }
    SOCKET accepted;
    try {
        // The new socket is built like WSASocketW's, with the listener's family and SOCK_STREAM.
        // If allocation throws, the accepted descriptor is closed.
        accepted = pal::handle_to_socket(
            pal::insert_handle(std::make_shared<pal::socket_object>(descriptor, socket->family(), SOCK_STREAM, true)));
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        WSASetLastError(WSAENOBUFS);
        return INVALID_SOCKET;
    }
    if (address != nullptr) {
        // Only as many bytes as the caller has room for are copied, but the full length is
        // reported. For example, a 28-byte IPv6 address into 16 bytes copies 16 and sets the
        // length to 28.
        std::memcpy(address, &peer, std::min<std::size_t>(peer_length, static_cast<std::size_t>(*address_length)));
        *address_length = static_cast<int>(peer_length);
    }
    return accepted;
}

int closesocket(SOCKET s) {
    // The lookup runs first, so a handle that is not a socket is refused with the socket errors
    // and not closed as some other object.
    if (!find_socket(s)) return SOCKET_ERROR;
    if (!pal::close_handle(pal::socket_to_handle(s))) return fail_with(WSAENOTSOCK);
    return 0;
}

int shutdown(SOCKET s, int how) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    // The SD_ values go straight to ::shutdown, since they equal Linux's SHUT_RD, SHUT_WR and
    // SHUT_RDWR.
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return fail_with(WSAEINVAL);
    return outcome(socket->run_locked([&](int descriptor, pal::socket_flags& state) -> long {
        // A listener is not connected; Linux would stop it listening instead.
        if (state.listening) {
            errno = ENOTCONN;
            return -1;
        }
        long result = ::shutdown(descriptor, how);
        // Both SD_SEND and SD_BOTH close the sending side, and send_blocking checks this flag on
        // each attempt.
        if (result == 0 && how != SD_RECEIVE) state.send_shut_down = true;
        return result;
    }));
}

int setsockopt(SOCKET s, int level, int option, const char* value, int value_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    if (value == nullptr || value_length < 0) return fail_with(WSAEFAULT);
    if (timeout_or_linger(level, option) && !closes_without_lingering(level, option, value, value_length))
        return fail_with(WSAENOPROTOOPT);
    // Windows reads a boolean given in fewer bytes than an int; Linux wants the whole int.
    int widened = 0;
    const void* data = value;
    socklen_t length = static_cast<socklen_t>(value_length);
    // For example, a one-byte value 0x01 becomes the int 1. The bytes are assembled low byte
    // first.
    if (value_length > 0 && value_length < static_cast<int>(sizeof widened)) {
        unsigned int bits = 0;
        for (int i = 0; i < value_length; ++i)
            bits |= static_cast<unsigned int>(static_cast<unsigned char>(value[i])) << (8 * i);
        widened = static_cast<int>(bits);
        data = &widened;
        length = sizeof widened;
    }
    // data may point at widened, which stays valid because the lambda runs before run_locked
    // returns.
    return outcome(socket->run_locked(
        [&](int descriptor) -> long { return ::setsockopt(descriptor, level, option, data, length); }));
}

int getsockopt(SOCKET s, int level, int option, char* value, int* value_length) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    if (value == nullptr || value_length == nullptr || *value_length < 0) return fail_with(WSAEFAULT);
    if (timeout_or_linger(level, option)) return fail_with(WSAENOPROTOOPT);
    // length is the caller's size going in and the option's real size coming out.
    socklen_t length = static_cast<socklen_t>(*value_length);
    pal::socket_call_result result = socket->run_locked([&](int descriptor) -> long {
        return ::getsockopt(descriptor, level, option, static_cast<void*>(value), &length);
    });
    if (result.value < 0) return fail(result.error);
    // SO_ERROR gives a Linux errno. It is rewritten in place as the Winsock code, and zero stays
    // zero.
    if (level == SOL_SOCKET && option == SO_ERROR && length >= sizeof(int)) {
        int error_number;
        std::memcpy(&error_number, value, sizeof error_number);
        const int winsock_error = error_number == 0 ? 0 : pal::winsock_error_from_errno(error_number);
        std::memcpy(value, &winsock_error, sizeof winsock_error);
    }
    *value_length = static_cast<int>(length);
    return 0;
}

namespace {

// getsockname and getpeername: the same checks around a different system call.
int query_address(SOCKET s, sockaddr* address, int* address_length, int (*query)(int, sockaddr*, socklen_t*)) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    if (address == nullptr || address_length == nullptr || *address_length < 0) return fail_with(WSAEFAULT);
    socklen_t length = static_cast<socklen_t>(*address_length);
    pal::socket_call_result result =
        socket->run_locked([&](int descriptor) -> long { return query(descriptor, address, &length); });
    if (result.value < 0) return fail(result.error);
    if (!report_length(length, address_length)) return fail_with(WSAEFAULT);
    return 0;
}

}  // namespace

int getsockname(SOCKET s, sockaddr* address, int* address_length) {
    return query_address(s, address, address_length, ::getsockname);
}

int getpeername(SOCKET s, sockaddr* address, int* address_length) {
    return query_address(s, address, address_length, ::getpeername);
}

int send(SOCKET s, const char* data, int length, int flags) {
    return send_blocking(s, data, length, flags, nullptr, 0);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    return receive_blocking(s, buffer, length, flags, nullptr, nullptr);
}

int ioctlsocket(SOCKET s, long command, ULONG* argument) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    // Only FIONBIO is handled. The mode lives in socket_flags and never on the descriptor.
    if (command != FIONBIO) return fail_with(WSAEINVAL);
    if (argument == nullptr) return fail_with(WSAEFAULT);
    const bool non_blocking = *argument != 0;
    return outcome(socket->run_locked([&](int, pal::socket_flags& state) -> long {
        // Written under the same lock that recv and accept read it under.
        state.non_blocking = non_blocking;
        return 0;
    }));
}

int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD bytes_returned,
             OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion_routine) {
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    // Only version 0 of SIO_TCP_INFO on a stream socket is served, and only synchronously.
    if (code != SIO_TCP_INFO) return fail_with(WSAEINVAL);
    if (overlapped != nullptr || completion_routine != nullptr) return fail_with(WSAEOPNOTSUPP);
    if (in == nullptr || in_size < sizeof(DWORD) || out == nullptr || out_size < sizeof(TCP_INFO_v0) ||
        bytes_returned == nullptr)
        return fail_with(WSAEFAULT);
    DWORD version = 0;
    std::memcpy(&version, in, sizeof version);
    if (version != 0 || !socket->is_stream()) return fail_with(WSAEINVAL);
    pal::tcp_send_counts counts{};
    // A negative value carries the errno of the failed read.
    const pal::socket_call_result read = socket->send_counts(counts);
    if (read.value < 0) return outcome(read);
    TCP_INFO_v0 info{};
    // Clamped so that more bytes in flight than a ULONG holds do not wrap.
    info.BytesInFlight =
        static_cast<ULONG>(std::min<std::uint64_t>(counts.in_flight, std::numeric_limits<ULONG>::max()));
    // So that BytesOut - BytesInFlight is exactly what the peer acknowledged, however the two
    // moved between the kernel's reads.
    info.BytesOut = counts.acknowledged + info.BytesInFlight;
    // memcpy is used because out is untyped caller memory.
    std::memcpy(out, &info, sizeof info);
    *bytes_returned = sizeof info;
    return 0;
}

int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length) {
    return send_blocking(s, data, length, flags, to, to_length);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length) {
    return receive_blocking(s, buffer, length, flags, from, from_length);
}

int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD buffer_count, LPDWORD received, LPDWORD flags, sockaddr* from,
                int* from_length, OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion_routine) {
    // Cleared first so that every failure leaves a zero count.
    if (received != nullptr) *received = 0;
    std::shared_ptr<pal::socket_object> socket = find_socket(s);
    if (!socket) return SOCKET_ERROR;
    if (overlapped == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    // Exactly one buffer, and an address area of at least sizeof(sockaddr), are required.
    if (buffers == nullptr || buffer_count != 1 || (buffers->buf == nullptr && buffers->len > 0) || from == nullptr ||
        from_length == nullptr || *from_length < static_cast<int>(sizeof(sockaddr)))
        return fail_with(WSAEFAULT);
    if ((flags != nullptr && *flags != 0) || completion_routine != nullptr) return fail_with(WSAEOPNOTSUPP);
    DWORD transferred = 0;
    if (socket->read_from(buffers->buf, buffers->len, from, from_length, &transferred, overlapped)) {
        if (received != nullptr) *received = transferred;
        return 0;
    }
    // The read's own error, in Winsock's words: a long datagram is a message too long for it.
    const DWORD error = GetLastError();
    // Any other error is passed on with the same number.
    return fail_with(error == ERROR_MORE_DATA ? WSAEMSGSIZE : static_cast<int>(error));
}

namespace {

// Length of the socket address at `area`, by its family; 0 for an area holding none.
int stored_address_length(const char* area) {
    sa_family_t family;
    // Only the family field at the start is read. memcpy is used since the area need not be
    // aligned.
    std::memcpy(&family, area, sizeof family);
    if (family == AF_INET) return static_cast<int>(sizeof(sockaddr_in));
    if (family == AF_INET6) return static_cast<int>(sizeof(sockaddr_in6));
    return 0;
}

// Room AcceptEx needs for each address of a listener of this family: the address and 16 bytes.
DWORD accept_address_room(int family) {
    // For example, an IPv4 listener needs 16 + 16 = 32 bytes for each address, and an IPv6 one
    // needs 28 + 16 = 44.
    return static_cast<DWORD>((family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) + 16);
}

}  // namespace

BOOL AcceptEx(SOCKET listen_socket, SOCKET accept_socket, LPVOID output_buffer, DWORD receive_data_length,
              DWORD local_address_length, DWORD remote_address_length, LPDWORD bytes_received, OVERLAPPED* overlapped) {
    if (bytes_received != nullptr) *bytes_received = 0;
    std::shared_ptr<pal::socket_object> listener = find_socket(listen_socket);
    if (!listener) return FALSE;
    std::shared_ptr<pal::socket_object> target = find_socket(accept_socket);
    if (!target) return FALSE;
    if (overlapped == nullptr) {
        WSASetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (output_buffer == nullptr) {
        WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    // A connection with received data attached is not supported; only the addresses are written.
    if (receive_data_length != 0) {
        WSASetLastError(WSAEOPNOTSUPP);
        return FALSE;
    }
    const DWORD room = accept_address_room(listener->family());
    if (local_address_length < room || remote_address_length < room) {
        WSASetLastError(WSAEFAULT);
        return FALSE;
    }
    // A socket cannot accept into itself, and the target must be one its object allows to take a
    // connection.
    if (listener == target || !target->can_take_accepted_connection()) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    // The listener's object performs the accept and reports through overlapped. The target is
    // passed by its SOCKET value.
    return listener->accept(accept_socket, output_buffer, local_address_length, remote_address_length, bytes_received,
                            overlapped);
}

void GetAcceptExSockaddrs(LPVOID output_buffer, DWORD receive_data_length, DWORD local_address_length, DWORD,
                          sockaddr** local_address, int* local_address_length_out, sockaddr** remote_address,
                          int* remote_address_length_out) {
    // The receive data comes first in the buffer, then the local area of local_address_length
    // bytes, then the remote area. For example, with no data and 32-byte areas the remote address
    // starts 32 bytes in.
    char* local = static_cast<char*>(output_buffer) + receive_data_length;
    char* remote = local + local_address_length;
    if (local_address != nullptr) *local_address = reinterpret_cast<sockaddr*>(local);
    // An area whose family is neither IPv4 nor IPv6 reports length 0.
    if (local_address_length_out != nullptr) *local_address_length_out = stored_address_length(local);
    if (remote_address != nullptr) *remote_address = reinterpret_cast<sockaddr*>(remote);
    if (remote_address_length_out != nullptr) *remote_address_length_out = stored_address_length(remote);
}
