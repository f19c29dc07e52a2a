/*
 * Exercises the AcceptEx emulation against real loopback TCP connections, with each accept
 * reported through an I/O completion port. Each test gets a listener_fixture: a fresh port, a
 * listener tied to it under listener_key, and one shared buffer that every accept writes its
 * addresses into. A test issues accepts through accept_into or AcceptEx, makes connections with
 * connect_client, and reads the outcome from dequeue's completion record. It then reads the peer
 * back from the buffer or the accepted socket. Because the buffer is shared, remote_port_in_buffer
 * only reflects the accept whose packet was dequeued last.
 */
#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pal/windows.h"
#include "support/completion_packet.h"
#include "support/descriptor_exhaustion.h"
#include "support/loopback.h"

using iocp_test::completion;
using iocp_test::dequeue;
using iocp_test::fresh_overlapped;
using loopback::address;
using loopback::as_handle;
using loopback::make_socket;
using loopback::port_of;

namespace {

const DWORD generous = 20000;  // ms: "it eventually happens" on a loaded machine
// Each address area is 16 bytes of sockaddr_in plus the 16 spare bytes AcceptEx demands; the
// failure table shows that an area of only 16 is refused with WSAEFAULT.
const DWORD address_room = 32;
// Every listener packet carries this key; the accepted socket in the first test is joined under
// key 9 so its write packet can be told apart.
const ULONG_PTR listener_key = 5;

void connect_client(SOCKET client, unsigned short port) {
    sockaddr_in target = address(port);
    BOOST_REQUIRE_EQUAL(connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
}

// A listener bound to a port with the key, and the buffer its accepts write into.
struct listener_fixture {
    loopback::winsock_session session;
    // A port with no handle yet and a concurrency of 0; the constructor checks that creation
    // succeeded and then joins the listener to it.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    SOCKET listener = loopback::make_listener();
    // With no receive data only 2 * 32 = 64 bytes are written (local at +0, remote at +32); the
    // extra 64 is slack.
    char buffer[2 * address_room + 64];

    listener_fixture() {
        BOOST_REQUIRE(port != nullptr);
        BOOST_REQUIRE(CreateIoCompletionPort(as_handle(listener), port, listener_key, 0) == port);
        std::memset(buffer, 0, sizeof buffer);
    }
    ~listener_fixture() {
        // Tests that close the listener themselves set it to INVALID_SOCKET, so it is not closed a
        // second time here.
        if (listener != INVALID_SOCKET) closesocket(listener);
        CloseHandle(port);
    }

    // AcceptEx as the system issues it: no receive data, 32 bytes for each address.
    BOOL accept_into(SOCKET accept_socket, OVERLAPPED* overlapped) {
        // Seeded with a nonzero value so the check below proves AcceptEx writes 0 whether it
        // completes, pends or fails.
        DWORD received = 77;
        BOOL result = AcceptEx(listener, accept_socket, buffer, 0, address_room, address_room, &received, overlapped);
        // BOOST_CHECK_EQUAL may disturb the thread's last error, so it is saved and restored;
        // callers read GetLastError right after this returns.
        const DWORD error = GetLastError();
        BOOST_CHECK_EQUAL(received, 0u);
        SetLastError(error);
        return result;
    }

    // Decodes the remote address of whichever accept last filled the shared buffer, so it must be
    // called after that accept's packet has been dequeued and before another accept is issued.
    unsigned short remote_port_in_buffer() {
        sockaddr* local = nullptr;
        sockaddr* remote = nullptr;
        int local_length = 0, remote_length = 0;
        GetAcceptExSockaddrs(buffer, 0, address_room, address_room, &local, &local_length, &remote, &remote_length);
        BOOST_REQUIRE_EQUAL(remote_length, static_cast<int>(sizeof(sockaddr_in)));
        return ntohs(reinterpret_cast<sockaddr_in*>(remote)->sin_port);
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_pending_accept_completes_into_the_given_socket_with_both_addresses, listener_fixture) {
    SOCKET accepted = make_socket(SOCK_STREAM);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED request = fresh_overlapped();
    request.hEvent = event;
    // No client has connected yet, so the accept must pend: FALSE, ERROR_IO_PENDING through both
    // GetLastError and WSAGetLastError, and the same status in Internal.
    BOOST_REQUIRE(!accept_into(accepted, &request));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_CHECK_EQUAL(WSAGetLastError(), ERROR_IO_PENDING);
    BOOST_CHECK_EQUAL(request.Internal, ERROR_IO_PENDING);

    SOCKET client = make_socket(SOCK_STREAM);
    connect_client(client, port_of(listener));
    // The packet arrives on the listener's port with the listener's key and 0 bytes, since no
    // receive data was asked for; Internal then drops to 0.
    completion c = dequeue(port, generous);
    BOOST_REQUIRE(c.ok);
    BOOST_CHECK(c.overlapped == &request);
    BOOST_CHECK_EQUAL(c.key, listener_key);
    BOOST_CHECK_EQUAL(c.bytes, 0u);
    BOOST_CHECK_EQUAL(request.Internal, 0u);
    // The packet is queued before the event is set (so a waiter that resets the event and then
    // drains the port never misses it): the event follows shortly after the packet.
    BOOST_CHECK_EQUAL(WaitForSingleObject(event, generous), WAIT_OBJECT_0);

    // Local address at +0, remote at +32: the listener's port and the client's port.
    sockaddr* local = nullptr;
    sockaddr* remote = nullptr;
    int local_length = 0, remote_length = 0;
    GetAcceptExSockaddrs(buffer, 0, address_room, address_room, &local, &local_length, &remote, &remote_length);
    // GetAcceptExSockaddrs returns pointers into the buffer itself, not copies: local at its
    // start, remote at buffer + 32.
    BOOST_CHECK(reinterpret_cast<char*>(local) == buffer);
    BOOST_CHECK(reinterpret_cast<char*>(remote) == buffer + address_room);
    BOOST_REQUIRE_EQUAL(local_length, static_cast<int>(sizeof(sockaddr_in)));
    BOOST_REQUIRE_EQUAL(remote_length, static_cast<int>(sizeof(sockaddr_in)));
    const sockaddr_in* local_in = reinterpret_cast<const sockaddr_in*>(local);
    const sockaddr_in* remote_in = reinterpret_cast<const sockaddr_in*>(remote);
    BOOST_CHECK_EQUAL(local_in->sin_family, AF_INET);
    BOOST_CHECK_EQUAL(ntohs(local_in->sin_port), port_of(listener));
    BOOST_CHECK_EQUAL(ntohs(remote_in->sin_port), port_of(client));
    BOOST_CHECK_EQUAL(ntohl(remote_in->sin_addr.s_addr), INADDR_LOOPBACK);

    // The pre-created SOCKET value is now the connection, for blocking and overlapped calls.
    sockaddr_in peer{};
    int peer_length = sizeof peer;
    BOOST_REQUIRE_EQUAL(getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peer_length), 0);
    BOOST_CHECK_EQUAL(ntohs(peer.sin_port), port_of(client));
    BOOST_REQUIRE_EQUAL(send(client, "ping", 4, 0), 4);
    char data[8] = {};
    BOOST_REQUIRE_EQUAL(recv(accepted, data, sizeof data, 0), 4);
    BOOST_CHECK_EQUAL(std::string(data, 4), "ping");
    // Once joined to the port under key 9, the same SOCKET value takes overlapped I/O; WriteFile
    // may finish at once or pend, and either way one packet must follow.
    BOOST_REQUIRE(CreateIoCompletionPort(as_handle(accepted), port, 9, 0) == port);
    OVERLAPPED write = fresh_overlapped();
    BOOL written = WriteFile(as_handle(accepted), "pong", 4, nullptr, &write);
    BOOST_CHECK(written || GetLastError() == ERROR_IO_PENDING);
    completion w = dequeue(port, generous);
    BOOST_CHECK(w.ok && w.key == 9 && w.bytes == 4 && w.overlapped == &write);
    BOOST_REQUIRE_EQUAL(recv(client, data, sizeof data, 0), 4);
    BOOST_CHECK_EQUAL(std::string(data, 4), "pong");

    closesocket(client);
    closesocket(accepted);
    CloseHandle(event);
}

// The client connects before the accept is issued, so AcceptEx may succeed at once, yet exactly
// one packet is still queued; the zero-time dequeue at the end proves there is no second.
BOOST_FIXTURE_TEST_CASE(a_connection_already_waiting_is_accepted_at_once_and_still_queues_a_packet, listener_fixture) {
    SOCKET client = make_socket(SOCK_STREAM);
    connect_client(client, port_of(listener));
    SOCKET accepted = make_socket(SOCK_STREAM);
    OVERLAPPED request = fresh_overlapped();
    BOOL immediate = accept_into(accepted, &request);
    BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
    completion c = dequeue(port, generous);
    BOOST_REQUIRE(c.ok && c.overlapped == &request && c.key == listener_key);
    BOOST_CHECK_EQUAL(remote_port_in_buffer(), port_of(client));
    BOOST_CHECK(!dequeue(port, 0).overlapped);
    closesocket(client);
    closesocket(accepted);
}

// CancelIo ends the pending accept with ERROR_OPERATION_ABORTED (995); its packet is already
// queued when CancelIo returns, so a zero-time dequeue suffices.
BOOST_FIXTURE_TEST_CASE(closing_the_listener_or_cancelling_completes_a_pending_accept_with_995, listener_fixture) {
    SOCKET first = make_socket(SOCK_STREAM);
    SOCKET second = make_socket(SOCK_STREAM);
    OVERLAPPED cancelled = fresh_overlapped();
    BOOST_REQUIRE(!accept_into(first, &cancelled));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_REQUIRE(CancelIo(as_handle(listener)));
    completion c = dequeue(port, 0);
    BOOST_CHECK(!c.ok && c.error == ERROR_OPERATION_ABORTED && c.overlapped == &cancelled);

    // Two pending accepts on one listener: closing it ends both, in issue order.
    OVERLAPPED pending[2] = {fresh_overlapped(), fresh_overlapped()};
    // The first accept socket is reused after its cancelled accept, together with a second one.
    BOOST_REQUIRE(!accept_into(first, &pending[0]));
    BOOST_REQUIRE(!accept_into(second, &pending[1]));
    BOOST_REQUIRE_EQUAL(closesocket(listener), 0);
    // Cleared so the fixture's destructor skips the close.
    listener = INVALID_SOCKET;
    for (OVERLAPPED& expected : pending) {
        completion closed = dequeue(port, 0);
        BOOST_CHECK(!closed.ok && closed.error == ERROR_OPERATION_ABORTED && closed.overlapped == &expected);
    }
    // A 100 ms wait shows that closing produced only the two packets.
    BOOST_CHECK(!dequeue(port, 100).overlapped);
    closesocket(first);
    closesocket(second);
}

BOOST_FIXTURE_TEST_CASE(an_accept_socket_closed_while_pending_fails_the_accept_with_10038, listener_fixture) {
    SOCKET doomed = make_socket(SOCK_STREAM);
    OVERLAPPED request = fresh_overlapped();
    // The accept pends on a socket that is then closed; the failure with WSAENOTSOCK (10038)
    // surfaces only once a connection arrives and the accept tries to use it.
    BOOST_REQUIRE(!accept_into(doomed, &request));
    BOOST_REQUIRE_EQUAL(closesocket(doomed), 0);
    SOCKET client = make_socket(SOCK_STREAM);
    connect_client(client, port_of(listener));
    completion c = dequeue(port, generous);
    BOOST_CHECK(!c.ok && c.error == WSAENOTSOCK && c.overlapped == &request);
    // The listener goes on: the next accept takes the next connection.
    SOCKET accepted = make_socket(SOCK_STREAM);
    SOCKET next_client = make_socket(SOCK_STREAM);
    OVERLAPPED next = fresh_overlapped();
    BOOL immediate = accept_into(accepted, &next);
    BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
    // The next accept reports next_client, not the first client, so the connection met by the
    // failed accept is not handed on to it.
    connect_client(next_client, port_of(listener));
    completion n = dequeue(port, generous);
    BOOST_REQUIRE(n.ok && n.overlapped == &next);
    BOOST_CHECK_EQUAL(remote_port_in_buffer(), port_of(next_client));
    closesocket(client);
    closesocket(next_client);
    closesocket(accepted);
}

BOOST_FIXTURE_TEST_CASE(requests_that_cannot_start_fail_at_once_and_queue_nothing, listener_fixture) {
    SOCKET fresh = make_socket(SOCK_STREAM);
    SOCKET unlistening = make_socket(SOCK_STREAM);
    loopback::tcp_pair connected;
    SOCKET closed = make_socket(SOCK_STREAM);
    // Closed at once, so its stale value serves as a closed handle for both the listener and the
    // accept-socket rows.
    closesocket(closed);
    // A socket whose connect was refused never connected, but may not take a connection.
    SOCKET refused = make_socket(SOCK_STREAM);
    {
        // A listener is made only to learn a free port and is closed at once, so the connect is
        // refused.
        SOCKET gone = loopback::make_listener();
        sockaddr_in target = address(port_of(gone));
        closesocket(gone);
        BOOST_REQUIRE_EQUAL(connect(refused, reinterpret_cast<sockaddr*>(&target), sizeof target), SOCKET_ERROR);
    }
    // Each row names a situation, the AcceptEx arguments that produce it, and the error
    // WSAGetLastError must then report.
    struct failure_case {
        const char* what;
        SOCKET listen_socket;
        SOCKET accept_socket;
        DWORD receive_length;
        DWORD room;
        bool with_overlapped;
        int error;
    };
    const failure_case cases[] = {
        {"a socket that is not listening", unlistening, fresh, 0, address_room, true, WSAEINVAL},
        {"the listener as its own accept socket", listener, listener, 0, address_room, true, WSAEINVAL},
        {"a connected accept socket", listener, connected.client, 0, address_room, true, WSAEINVAL},
        {"an accept socket whose connect was refused", listener, refused, 0, address_room, true, WSAEINVAL},
        {"receive data", listener, fresh, 16, address_room, true, WSAEOPNOTSUPP},
        {"address areas without the spare 16 bytes", listener, fresh, 0, 16, true, WSAEFAULT},
        {"no OVERLAPPED", listener, fresh, 0, address_room, false, static_cast<int>(ERROR_INVALID_PARAMETER)},
        {"a closed listener handle", closed, fresh, 0, address_room, true, WSAENOTSOCK},
        {"a closed accept socket handle", listener, closed, 0, address_room, true, WSAENOTSOCK},
    };
    for (const failure_case& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            OVERLAPPED request = fresh_overlapped();
            // Seeded with 5 so each failure must still write 0.
            DWORD received = 5;
            BOOST_CHECK(!AcceptEx(c.listen_socket, c.accept_socket, buffer, c.receive_length, c.room, c.room, &received,
                                  c.with_overlapped ? &request : nullptr));
            BOOST_CHECK_EQUAL(WSAGetLastError(), c.error);
            BOOST_CHECK_EQUAL(received, 0u);
        }
    }
    // None of the failed requests queued a packet.
    BOOST_CHECK(!dequeue(port, 0).overlapped);

    // A listener with an accept pending has no data to read.
    OVERLAPPED accept_request = fresh_overlapped();
    BOOST_REQUIRE(!accept_into(fresh, &accept_request));
    OVERLAPPED read_request = fresh_overlapped();
    char data[4];
    // A read on the listener fails at once with WSAENOTCONN, reported through GetLastError, while
    // its accept stays pending.
    BOOST_CHECK(!ReadFile(as_handle(listener), data, sizeof data, nullptr, &read_request));
    BOOST_CHECK_EQUAL(GetLastError(), static_cast<DWORD>(WSAENOTCONN));
    // Cancelling yields only the accept's packet; the failed read queued none.
    BOOST_REQUIRE(CancelIo(as_handle(listener)));
    BOOST_CHECK(dequeue(port, 0).overlapped == &accept_request);
    BOOST_CHECK(!dequeue(port, 0).overlapped);
    closesocket(fresh);
    closesocket(unlistening);
    closesocket(refused);
}

BOOST_FIXTURE_TEST_CASE(one_rearmed_accept_takes_many_clients_one_after_another, listener_fixture) {
    const int client_count = 12;
    std::vector<SOCKET> clients;
    std::set<unsigned short> client_ports;
    // All 12 clients connect before any accept, so they queue up in the listener.
    for (int i = 0; i < client_count; ++i) {
        clients.push_back(make_socket(SOCK_STREAM));
        connect_client(clients.back(), port_of(listener));
        client_ports.insert(port_of(clients.back()));
    }
    std::set<unsigned short> accepted_ports;
    std::vector<SOCKET> accepted;
    // One OVERLAPPED is reused for every accept; this is allowed only because each accept's packet
    // is dequeued before the next is issued.
    OVERLAPPED request = fresh_overlapped();
    for (int i = 0; i < client_count; ++i) {
        accepted.push_back(make_socket(SOCK_STREAM));
        BOOL immediate = accept_into(accepted.back(), &request);
        BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
        completion c = dequeue(port, generous);
        BOOST_REQUIRE(c.ok && c.overlapped == &request);
        accepted_ports.insert(remote_port_in_buffer());
    }
    // Compared as sets, so only that each client was accepted exactly once is checked, not the
    // order.
    BOOST_CHECK(accepted_ports == client_ports);
    for (SOCKET s : clients) closesocket(s);
    for (SOCKET s : accepted) closesocket(s);
}

// An accept takes every connection the kernel holds at once; those it does not hand out wait in
// the listener for the next accepts, overlapped or blocking, in the order they came, before any
// connection that came after them.
BOOST_FIXTURE_TEST_CASE(connections_taken_ahead_go_to_the_next_accepts_in_order, listener_fixture) {
    std::vector<SOCKET> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(make_socket(SOCK_STREAM));
        connect_client(clients.back(), port_of(listener));
    }
    std::vector<SOCKET> accepted;
    // The OVERLAPPED is local to the lambda; that holds only because its packet is dequeued before
    // the lambda returns.
    const auto accept_overlapped = [&] {
        accepted.push_back(make_socket(SOCK_STREAM));
        OVERLAPPED request = fresh_overlapped();
        BOOL immediate = accept_into(accepted.back(), &request);
        BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
        completion c = dequeue(port, generous);
        BOOST_REQUIRE(c.ok && c.overlapped == &request);
        return remote_port_in_buffer();
    };
    const auto accept_blocking = [&] {
        sockaddr_in peer{};
        int peer_length = sizeof peer;
        accepted.push_back(accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length));
        BOOST_REQUIRE(accepted.back() != INVALID_SOCKET);
        // The accepted socket is the connection to that peer.
        sockaddr_in connected{};
        int connected_length = sizeof connected;
        BOOST_REQUIRE_EQUAL(getpeername(accepted.back(), reinterpret_cast<sockaddr*>(&connected), &connected_length),
                            0);
        // Both ports are compared in network byte order, straight from the two structures.
        BOOST_CHECK_EQUAL(connected.sin_port, peer.sin_port);
        return ntohs(peer.sin_port);
    };
    // Three clients are queued; the first overlapped accept gets client 0, and clients 1 and 2
    // stay held for the following accepts.
    BOOST_CHECK_EQUAL(accept_overlapped(), port_of(clients[0]));
    // A connection that comes after those taken ahead waits behind them.
    clients.push_back(make_socket(SOCK_STREAM));
    connect_client(clients.back(), port_of(listener));
    BOOST_CHECK_EQUAL(accept_blocking(), port_of(clients[1]));
    BOOST_CHECK_EQUAL(accept_overlapped(), port_of(clients[2]));
    BOOST_CHECK_EQUAL(accept_blocking(), port_of(clients[3]));
    for (SOCKET s : clients) closesocket(s);
    for (SOCKET s : accepted) closesocket(s);
}

// Closing the listener ends the connections it took ahead and never handed out: their peers see
// the end of their stream instead of waiting on a connection nobody holds.
BOOST_FIXTURE_TEST_CASE(closing_the_listener_ends_the_connections_it_took_ahead, listener_fixture) {
    std::vector<SOCKET> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(make_socket(SOCK_STREAM));
        connect_client(clients.back(), port_of(listener));
    }
    SOCKET accepted = make_socket(SOCK_STREAM);
    OVERLAPPED request = fresh_overlapped();
    BOOL immediate = accept_into(accepted, &request);
    BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
    BOOST_REQUIRE(dequeue(port, generous).ok);
    BOOST_REQUIRE_EQUAL(closesocket(listener), 0);
    listener = INVALID_SOCKET;
    // Client 0 was handed out; clients 1 and 2 were held by the listener when it closed.
    for (std::size_t i = 1; i < clients.size(); ++i) {
        BOOST_TEST_CONTEXT("client " << i) {
            ULONG non_blocking = 1;
            // Non-blocking, so each recv returns WSAEWOULDBLOCK while nothing has happened; it is
            // polled every 5 ms until the deadline.
            BOOST_REQUIRE_EQUAL(ioctlsocket(clients[i], FIONBIO, &non_blocking), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(generous);
            char byte;
            int got = recv(clients[i], &byte, 1, 0);
            while (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK &&
                   std::chrono::steady_clock::now() < deadline) {
                Sleep(5);
                got = recv(clients[i], &byte, 1, 0);
            }
            // 0 means an orderly end and any other error means the connection was torn down; still
            // WSAEWOULDBLOCK means the deadline passed with the connection left open.
            BOOST_CHECK(got == 0 || (got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK));
        }
    }
    // The connection handed out stays open.
    BOOST_REQUIRE_EQUAL(send(clients[0], "x", 1, 0), 1);
    char byte = 0;
    BOOST_CHECK_EQUAL(recv(accepted, &byte, 1, 0), 1);
    for (SOCKET s : clients) closesocket(s);
    closesocket(accepted);
}

// Out of descriptors: the accept fails with the error instead of spinning, the connection
// stays queued, and a later accept takes it.
BOOST_FIXTURE_TEST_CASE(running_out_of_descriptors_fails_the_accept_and_keeps_the_connection, listener_fixture) {
    SOCKET accepted = make_socket(SOCK_STREAM);
    SOCKET client = make_socket(SOCK_STREAM);
    OVERLAPPED request = fresh_overlapped();
    BOOST_REQUIRE(!accept_into(accepted, &request));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);

    // The connect, and the dequeue of the accept's outcome, run while descriptors are exhausted;
    // both results are only checked after release.
    descriptor_exhaustion exhausted;
    sockaddr_in target = address(port_of(listener));
    const int connected = connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target);
    completion c = dequeue(port, generous);
    exhausted.release();
    BOOST_REQUIRE_EQUAL(connected, 0);
    BOOST_CHECK(!c.ok);
    BOOST_CHECK(c.overlapped == &request);
    BOOST_CHECK_EQUAL(c.error, ERROR_TOO_MANY_OPEN_FILES);

    OVERLAPPED again = fresh_overlapped();
    // The same accept socket is used again and now takes the connection that the failed accept
    // left queued.
    BOOL immediate = accept_into(accepted, &again);
    BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
    completion next = dequeue(port, generous);
    BOOST_REQUIRE(next.ok && next.overlapped == &again);
    BOOST_CHECK_EQUAL(remote_port_in_buffer(), port_of(client));
    closesocket(client);
    closesocket(accepted);
}
