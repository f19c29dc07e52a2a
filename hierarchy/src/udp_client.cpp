/*
 * Opens an overlapped IPv4 UDP socket bound to one port on every local address, and reads
 * datagrams from it through an asynchronous request that a soul::asyncore loop drives. start_read
 * posts one WSARecvFrom into the caller's buffer and records the sender's address in the client.
 * Once the loop has completed the read, the request gives its byte count and Windows error. read
 * combines starting and waiting for a caller with a time limit. Only one read may be in progress
 * at a time, and its buffer must outlive it.
 */
#include "hierarchy/udp_client.hpp"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "soul/loop/interrupted_exception.hpp"
#include "soul/net/io_failure.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/os/socket_error.hpp"

namespace {

// The overlapped flag lets the read complete through the request and the loop rather than blocking
// the calling thread.
SOCKET create_udp_socket() {
    const int protocol = soul::net::protocol_number("udp");
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) throw soul::net::io_failure("Can't create UDP socket");
    return s;
}

// The structure is zeroed first so its padding bytes are zero too; with port 0, bind lets the
// system choose the port.
inline sockaddr_in any_address(int port = 0) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

// Binds the socket to the port on every local IPv4 address. A refusal names the port, and for a
// port that another socket holds, what to do: the operator sees this text, not the code.
void bind_to_port(SOCKET s, int port) {
    const sockaddr_in address = any_address(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address)) == 0) return;
    const int error = WSAGetLastError();
    const std::string number = std::to_string(port);
    // Other errors get empty advice, so only the port and the error code reach the operator.
    const std::string advice = error != WSAEADDRINUSE
                                   ? std::string()
                                   : "Another program on this machine holds UDP port " + number +
                                         " (a second renderer with feed plug-ins, or a feed benchmark or test); "
                                         "`ss -ulpn 'sport = :" +
                                         number + "'` names it. Stop it, then start the feed plug-in again.";
    throw soul::net::bind_failed("bind failed on UDP port " + number, error, advice);
}

}  // namespace

udp_client::udp_client(soul::asyncore& core, int port)
    : socket_(create_udp_socket()),
      request_(core, reinterpret_cast<HANDLE>(socket_.get()), nullptr, nullptr),
      sender_(),
      sender_length_(0) {
    // A 512 KiB kernel buffer holds more datagrams that arrive between reads; a refusal is only
    // logged, and the socket keeps its default size.
    const int receive_buffer = 524288;
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
                   sizeof receive_buffer) != 0)
        std::clog << " setsockopt(SO_RCVBUF) failed\n";
    bind_to_port(socket_.get(), port);
}

udp_client::~udp_client() {}

int udp_client::read(char* buffer, int size, const boost::xtime& wait) {
    if (request_.idle()) start_read(buffer, size);
    try {
        // An interrupted wait returns -1 with the read still in progress, so the next call waits
        // for it instead of starting another.
        request_.finish(wait_milliseconds(wait));
    } catch (soul::interrupted_exception const&) {
        return -1;
    }
    const DWORD count = request_.bytes();
    if (count == 0) std::clog << "Bad UDP packet transfer in Brontel receiver.\n" << std::flush;
    return static_cast<int>(count);
}

DWORD udp_client::wait_milliseconds(const boost::xtime& wait) {
    // Seconds are taken as unsigned 32-bit before scaling, so sec = 3 with nsec = 0 gives 3000.
    const std::int64_t milliseconds =
        static_cast<std::int64_t>(static_cast<std::uint32_t>(wait.sec)) * 1000 + wait.nsec / 1000;
    if (milliseconds <= 0) return 0;
    // Clamped below INFINITE, so a very long wait still ends rather than meaning "forever".
    if (milliseconds >= static_cast<std::int64_t>(INFINITE)) return INFINITE - 1;
    return static_cast<DWORD>(milliseconds);
}

void udp_client::start_read(char* buffer, int size) {
    if (!request_.idle()) throw std::logic_error("udp_client::start_read: a read is in progress");
    WSABUF area{static_cast<ULONG>(size), buffer};
    // Reset before each read, because WSARecvFrom overwrites it with the length of the sender
    // address it fills in.
    sender_length_ = static_cast<int>(sizeof sender_);
    DWORD flags = 0;
    const int result = WSARecvFrom(socket_.get(), &area, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&sender_),
                                   &sender_length_, &request_, nullptr);
    // A datagram longer than the buffer fills it at once, and its completion says ERROR_MORE_DATA.
    if (result != 0 && WSAGetLastError() == WSAEMSGSIZE) SetLastError(ERROR_MORE_DATA);
    // The request is told whether WSARecvFrom completed at once, and gets the call's name for its
    // error text.
    request_.update_state(result == 0, "WSARecvFrom");
}
