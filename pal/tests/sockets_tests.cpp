#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/tcp_send_counts.h"
#include "pal/windows.h"
#include "support/loopback.h"

using loopback::address;
using loopback::port_of;

namespace {

int bind_to(SOCKET s, unsigned short port) {
    sockaddr_in local = address(port);
    return bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
}

int connect_to(SOCKET s, unsigned short port) {
    sockaddr_in target = address(port);
    return connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

}  // namespace

// Runs first, while no other case holds a start-up.
BOOST_AUTO_TEST_CASE(startup_is_counted_and_nothing_works_without_it) {
    WSADATA data;
    struct version_case {
        WORD requested;
        int result;
        WORD granted;
    };
    const version_case cases[] = {
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},     {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},     {MAKEWORD(2, 5), 0, MAKEWORD(2, 2)},
        {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
    };
    int counted = 0;
    for (const version_case& c : cases) {
        std::memset(&data, 0xcc, sizeof data);
        BOOST_CHECK_EQUAL(WSAStartup(c.requested, &data), c.result);
        if (c.result == 0) {
            ++counted;
            BOOST_CHECK_EQUAL(data.wVersion, c.granted);
            BOOST_CHECK_EQUAL(data.wHighVersion, MAKEWORD(2, 2));
        }
    }
    BOOST_CHECK_EQUAL(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);

    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    BOOST_REQUIRE(s != INVALID_SOCKET);
    for (int i = 0; i < counted; ++i) BOOST_CHECK_EQUAL(WSACleanup(), 0);
    BOOST_CHECK_EQUAL(WSACleanup(), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);

    // Without a start-up every socket call fails with 10093, even on a socket that exists.
    BOOST_CHECK(WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, 0) == INVALID_SOCKET);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    BOOST_CHECK_EQUAL(bind_to(s, 0), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    BOOST_CHECK_EQUAL(closesocket(s), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);

    // A new start-up makes the same socket usable again.
    BOOST_REQUIRE_EQUAL(WSAStartup(MAKEWORD(2, 2), &data), 0);
    BOOST_CHECK_EQUAL(bind_to(s, 0), 0);
    BOOST_CHECK_EQUAL(closesocket(s), 0);
    BOOST_CHECK_EQUAL(WSACleanup(), 0);
}

BOOST_FIXTURE_TEST_SUITE(winsock_calls, loopback::winsock_session)

BOOST_AUTO_TEST_CASE(a_used_tcp_port_gives_10048_and_a_closed_listeners_port_is_free_at_once) {
    SOCKET listener = loopback::make_listener();
    const unsigned short port = port_of(listener);
    SOCKET rival = loopback::make_socket(SOCK_STREAM);
    BOOST_CHECK_EQUAL(bind_to(rival, port), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEADDRINUSE);
    closesocket(rival);

    // A connection that the server side closes first leaves the port in TIME_WAIT.
    SOCKET client = loopback::make_socket(SOCK_STREAM);
    BOOST_REQUIRE_EQUAL(connect_to(client, port), 0);
    SOCKET server = accept(listener, nullptr, nullptr);
    BOOST_REQUIRE(server != INVALID_SOCKET);
    BOOST_REQUIRE_EQUAL(closesocket(server), 0);
    char byte;
    BOOST_REQUIRE_EQUAL(recv(client, &byte, 1, 0), 0);
    BOOST_REQUIRE_EQUAL(closesocket(client), 0);
    BOOST_REQUIRE_EQUAL(closesocket(listener), 0);

    SOCKET again = loopback::make_socket(SOCK_STREAM);
    BOOST_CHECK_EQUAL(bind_to(again, port), 0);
    BOOST_CHECK_EQUAL(listen(again, SOMAXCONN), 0);
    closesocket(again);
}

BOOST_AUTO_TEST_CASE(a_used_udp_port_gives_10048) {
    SOCKET first = loopback::make_socket(SOCK_DGRAM);
    BOOST_REQUIRE_EQUAL(bind_to(first, 0), 0);
    SOCKET second = loopback::make_socket(SOCK_DGRAM);
    BOOST_CHECK_EQUAL(bind_to(second, port_of(first)), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEADDRINUSE);
    closesocket(first);
    closesocket(second);
}

BOOST_AUTO_TEST_CASE(a_connect_to_a_closed_port_is_refused_with_10061) {
    SOCKET placeholder = loopback::make_socket(SOCK_STREAM);
    BOOST_REQUIRE_EQUAL(bind_to(placeholder, 0), 0);  // bound, never listening
    SOCKET client = loopback::make_socket(SOCK_STREAM);
    BOOST_CHECK_EQUAL(connect_to(client, port_of(placeholder)), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(client);
    closesocket(placeholder);
}

BOOST_AUTO_TEST_CASE(socket_handles_are_not_reused_and_closed_ones_are_refused) {
    SOCKET first = loopback::make_socket(SOCK_STREAM);
    BOOST_REQUIRE_EQUAL(closesocket(first), 0);
    SOCKET second = loopback::make_socket(SOCK_STREAM);
    BOOST_CHECK(second != first);
    BOOST_CHECK_EQUAL(bind_to(first, 0), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTSOCK);
    BOOST_CHECK_EQUAL(closesocket(first), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTSOCK);
    // CloseHandle closes a socket too; closesocket refuses a handle that is no socket.
    BOOST_CHECK(CloseHandle(loopback::as_handle(second)));
    BOOST_CHECK_EQUAL(listen(second, 1), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTSOCK);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOST_CHECK_EQUAL(closesocket(reinterpret_cast<SOCKET>(event)), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTSOCK);
    BOOST_CHECK(CloseHandle(event));
}

BOOST_AUTO_TEST_CASE(blocking_send_and_recv_carry_data_and_the_end_of_the_stream) {
    loopback::tcp_pair pair;
    const std::string text = "across the loopback";
    BOOST_CHECK_EQUAL(send(pair.client, text.c_str(), text.size(), 0), static_cast<int>(text.size()));
    char buffer[64] = {};
    int received = 0;
    while (received < static_cast<int>(text.size())) {
        int n = recv(pair.server, buffer + received, sizeof buffer - received, 0);
        BOOST_REQUIRE_GT(n, 0);
        received += n;
    }
    BOOST_CHECK_EQUAL(std::string(buffer, received), text);

    // recv waits for data sent later from another thread.
    std::thread late_sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(pair.client, "!", 1, 0);
    });
    BOOST_CHECK_EQUAL(recv(pair.server, buffer, sizeof buffer, 0), 1);
    late_sender.join();

    // After the peer's SD_SEND, recv gives 0; sending after one's own SD_SEND gives 10058.
    BOOST_REQUIRE_EQUAL(shutdown(pair.client, SD_SEND), 0);
    BOOST_CHECK_EQUAL(recv(pair.server, buffer, sizeof buffer, 0), 0);
    BOOST_CHECK_EQUAL(send(pair.client, "x", 1, 0), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAESHUTDOWN);
}

// FIONBIO: a non-blocking socket's recv gives 10035 instead of waiting, data and the end of the
// stream as before; switched back, recv waits again.
BOOST_AUTO_TEST_CASE(a_non_blocking_recv_gives_10035_instead_of_waiting) {
    loopback::tcp_pair pair;
    ULONG mode = 1;
    BOOST_REQUIRE_EQUAL(ioctlsocket(pair.server, FIONBIO, &mode), 0);
    char buffer[16];
    // A recv that waits after all is ended by a late byte, and fails the check instead of hanging.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) send(pair.client, "w", 1, 0);
    });
    BOOST_CHECK_EQUAL(recv(pair.server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    returned = true;
    watchdog.join();
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEWOULDBLOCK);
    BOOST_REQUIRE_EQUAL(send(pair.client, "ab", 2, 0), 2);
    int n = SOCKET_ERROR;
    for (int tries = 0; tries < 1000 && n == SOCKET_ERROR; ++tries) {
        n = recv(pair.server, buffer, sizeof buffer, 0);
        if (n == SOCKET_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    BOOST_CHECK_EQUAL(n, 2);
    BOOST_CHECK_EQUAL(std::string(buffer, 2), "ab");

    mode = 0;
    BOOST_REQUIRE_EQUAL(ioctlsocket(pair.server, FIONBIO, &mode), 0);
    std::thread late_sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(pair.client, "!", 1, 0);
        shutdown(pair.client, SD_SEND);
    });
    BOOST_CHECK_EQUAL(recv(pair.server, buffer, sizeof buffer, 0), 1);
    late_sender.join();
    mode = 1;
    BOOST_REQUIRE_EQUAL(ioctlsocket(pair.server, FIONBIO, &mode), 0);
    BOOST_CHECK_EQUAL(recv(pair.server, buffer, sizeof buffer, 0), 0);

    // Other commands and arguments, and handles that are no sockets.
    BOOST_CHECK_EQUAL(ioctlsocket(pair.server, FIONREAD, &mode), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEINVAL);
    BOOST_CHECK_EQUAL(ioctlsocket(pair.server, FIONBIO, nullptr), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEFAULT);
    BOOST_CHECK_EQUAL(ioctlsocket(INVALID_SOCKET, FIONBIO, &mode), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTSOCK);
}

namespace {

// Reads until `count` bytes came or the connection ended; the bytes read.
std::size_t receive_count(SOCKET s, std::size_t count) {
    std::vector<char> buffer(65536);
    std::size_t got = 0;
    while (got < count) {
        const int n = recv(s, buffer.data(), static_cast<int>(std::min(buffer.size(), count - got)), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// What SIO_TCP_INFO reports of a socket's sending, or {-1, -1} when it fails.
struct sending {
    long long in_flight;
    long long out;
};

sending sending_of(SOCKET s) {
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    if (WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr) != 0)
        return {-1, -1};
    BOOST_CHECK_EQUAL(returned, sizeof info);
    return {static_cast<long long>(info.BytesInFlight), static_cast<long long>(info.BytesOut)};
}

// The socket's report once it holds still: nothing in flight, and nothing more sent for 100 ms
// (the peer's system has acknowledged all it will take for now).
sending settled_sending_of(SOCKET s) {
    sending last = sending_of(s);
    auto still_since = std::chrono::steady_clock::now();
    const auto hang_limit = still_since + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < hang_limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const sending now = sending_of(s);
        if (now.in_flight != last.in_flight || now.out != last.out) still_since = std::chrono::steady_clock::now();
        last = now;
        if (last.in_flight == 0 && std::chrono::steady_clock::now() - still_since > std::chrono::milliseconds(100))
            return last;
    }
    BOOST_ERROR("the socket's sending did not settle: " << last.in_flight << " in flight, " << last.out << " sent");
    return last;
}

// The bytes that reached the socket and wait there unread, left in place.
long long unread_bytes_at(SOCKET s) {
    static std::vector<char> room(std::size_t{64} << 20);
    return recv(s, room.data(), static_cast<int>(room.size()), MSG_PEEK);
}

int receive_buffer_of(SOCKET s) {
    int size = 0;
    int length = sizeof size;
    BOOST_REQUIRE_EQUAL(getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &length), 0);
    return size;
}

}  // namespace

// SIO_TCP_INFO counts what the TCP connection itself did: BytesOut the data bytes sent,
// BytesInFlight those of them not yet acknowledged, so that the difference is what the peer's
// system took, read or not. Bytes waiting unsent in the send buffer count in neither, nor do the
// connection's SYN and FIN, on the side that accepted as on the side that connected; a write
// still in progress counts with what it handed over.
BOOST_AUTO_TEST_CASE(tcp_info_counts_the_bytes_sent_and_those_the_peer_has_not_acknowledged) {
    const struct {
        const char* name;
        bool sender_connected;
    } rows[] = {{"the accepted side sends", false}, {"the connected side sends", true}};
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            loopback::tcp_pair pair;
            const SOCKET sender = row.sender_connected ? pair.client : pair.server;
            const SOCKET peer = row.sender_connected ? pair.server : pair.client;
            HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
            BOOST_REQUIRE(port != nullptr);
            BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(sender), port, 1, 0) == port);
            // The next completion within the time: its bytes, or -1.
            const auto completed = [&](DWORD milliseconds) -> long {
                DWORD bytes = 0;
                ULONG_PTR key = 0;
                OVERLAPPED* done = nullptr;
                return GetQueuedCompletionStatus(port, &bytes, &key, &done, milliseconds) ? static_cast<long>(bytes)
                                                                                          : -1;
            };
            BOOST_CHECK_EQUAL(sending_of(sender).out, 0);
            BOOST_CHECK_EQUAL(sending_of(sender).in_flight, 0);
            BOOST_CHECK_EQUAL(sending_of(peer).out, 0);
            BOOST_REQUIRE_EQUAL(send(peer, "abc", 3, 0), 3);
            BOOST_CHECK_EQUAL(settled_sending_of(peer).out, 3);
            BOOST_REQUIRE_EQUAL(receive_count(sender, 3), 3u);

            // A peer that reads nothing: writes complete until the sender's send buffer holds
            // megabytes it cannot send, while little is ever in flight, no more than the peer's
            // receive buffer has room for; what the peer's system took is what waits there.
            const std::string small(16384, 's');
            std::vector<OVERLAPPED> writes(4096);
            long long written = 0;
            long long most_in_flight = 0;
            std::size_t started = 0;
            for (; started < writes.size(); ++started) {
                writes[started] = OVERLAPPED{};
                const BOOL at_once = WriteFile(loopback::as_handle(sender), small.data(),
                                               static_cast<DWORD>(small.size()), nullptr, &writes[started]);
                BOOST_REQUIRE(at_once || GetLastError() == ERROR_IO_PENDING);
                most_in_flight = std::max(most_in_flight, sending_of(sender).in_flight);
                if (completed(300) < 0) break;
                written += static_cast<long long>(small.size());
            }
            BOOST_REQUIRE_LT(started, writes.size());
            const sending unread = settled_sending_of(sender);
            const long long taken = unread_bytes_at(peer);
            BOOST_TEST_MESSAGE(row.name << ": completed writes of " << written << " bytes; " << unread.out
                                        << " sent, the peer's system took " << taken << "; at most " << most_in_flight
                                        << " in flight");
            BOOST_CHECK_LE(most_in_flight, receive_buffer_of(peer));
            BOOST_CHECK_GE(written - unread.out, 1 << 20);
            BOOST_CHECK_EQUAL(unread.out - unread.in_flight, taken);
            // Once the peer reads, every byte goes and is acknowledged.
            written += static_cast<long long>(small.size());
            BOOST_REQUIRE_EQUAL(receive_count(peer, static_cast<std::size_t>(written)), written);
            BOOST_REQUIRE_EQUAL(completed(30000), static_cast<long>(small.size()));
            BOOST_CHECK_EQUAL(settled_sending_of(sender).out, written);

            // A write larger than both systems hold stays in progress: what it handed over and
            // the peer's system took counts as sent all the same.
            const std::string large(std::size_t{32} << 20, 'w');
            OVERLAPPED large_write{};
            BOOST_REQUIRE(!WriteFile(loopback::as_handle(sender), large.data(), static_cast<DWORD>(large.size()),
                                     nullptr, &large_write));
            BOOST_REQUIRE_EQUAL(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            const sending in_progress = settled_sending_of(sender);
            const long long large_taken = unread_bytes_at(peer);
            BOOST_CHECK_GT(large_taken, 0);
            BOOST_CHECK_EQUAL(in_progress.out - in_progress.in_flight, written + large_taken);
            BOOST_CHECK_EQUAL(completed(0), -1);
            BOOST_REQUIRE_EQUAL(receive_count(peer, large.size()), large.size());
            BOOST_REQUIRE_EQUAL(completed(30000), static_cast<long>(large.size()));
            written += static_cast<long long>(large.size());
            BOOST_CHECK_EQUAL(settled_sending_of(sender).out, written);

            // The FINs are no data: the sender's, acknowledged, then the peer's.
            BOOST_REQUIRE_EQUAL(shutdown(sender, SD_SEND), 0);
            BOOST_CHECK_EQUAL(settled_sending_of(sender).out, written);
            BOOST_REQUIRE_EQUAL(shutdown(peer, SD_SEND), 0);
            BOOST_CHECK_EQUAL(settled_sending_of(peer).out, 3);
            BOOST_CHECK_EQUAL(settled_sending_of(sender).out, written);
            CloseHandle(port);
        }
    }
}

namespace {

// Sends from a thread of its own more than both systems hold, so that the sender's system holds
// bytes it cannot send; the send ends, failed, at a shutdown or a reset of the connection.
struct filling_sender {
    SOCKET s;
    const std::string block = std::string(std::size_t{16} << 20, 'f');
    std::atomic<bool> ended{false};
    std::thread thread;

    explicit filling_sender(SOCKET sender)
        : s(sender), thread([this] {
              send(s, block.data(), static_cast<int>(block.size()), 0);
              ended = true;
          }) {
        // Under way: the peer's system has taken bytes.
        const auto hang_limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sending_of(s).out == 0 && std::chrono::steady_clock::now() < hang_limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~filling_sender() {
        shutdown(s, SD_SEND);
        thread.join();
    }
    filling_sender(const filling_sender&) = delete;
    filling_sender& operator=(const filling_sender&) = delete;
};

// Waits until the peer's reset has reached the socket: a read fails with 10054.
void await_reset(SOCKET s) {
    ULONG mode = 1;
    BOOST_REQUIRE_EQUAL(ioctlsocket(s, FIONBIO, &mode), 0);
    const auto hang_limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char byte = 0;
    while (recv(s, &byte, 1, 0) == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK &&
           std::chrono::steady_clock::now() < hang_limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    BOOST_REQUIRE_EQUAL(WSAGetLastError(), WSAECONNRESET);
}

}  // namespace

// A peer that resets its connection ends the sending wherever it was, and SIO_TCP_INFO still
// counts what the peer acknowledged: the FIN of a shutdown is no data, whether it was queued
// behind bytes never sent, or sent and acknowledged; a shutdown after the reset is refused and
// queues none.
BOOST_AUTO_TEST_CASE(tcp_info_counts_what_the_peer_acknowledged_before_its_reset) {
    const struct {
        const char* name;
        bool fill;             // send more than the peer's system takes, or 4,096 bytes it takes
        bool shut_down_first;  // the sender's shutdown comes before the reset, or after it
    } rows[] = {
        {"a FIN queued behind unsent data", true, true},
        {"a FIN sent and acknowledged", false, true},
        {"no FIN: the shutdown came after the reset", true, false},
    };
    for (bool sender_connected : {false, true}) {
        for (auto const& row : rows) {
            BOOST_TEST_CONTEXT(
                row.name << (sender_connected ? ", the connected side sends" : ", the accepted side sends")) {
                loopback::tcp_pair pair;
                SOCKET& sender = sender_connected ? pair.client : pair.server;
                SOCKET& peer = sender_connected ? pair.server : pair.client;
                std::unique_ptr<filling_sender> filler;
                if (row.fill)
                    filler.reset(new filling_sender(sender));
                else
                    BOOST_REQUIRE_EQUAL(send(sender, std::string(4096, 'f').data(), 4096, 0), 4096);
                const sending before = settled_sending_of(sender);
                const long long taken = unread_bytes_at(peer);
                BOOST_CHECK_EQUAL(before.out, taken);
                // The filling send still waits: the sender's system holds bytes it has not sent.
                if (filler) BOOST_REQUIRE(!filler->ended);
                if (row.shut_down_first) {
                    BOOST_REQUIRE_EQUAL(shutdown(sender, SD_SEND), 0);
                    settled_sending_of(sender);
                }
                // Bytes left unread: closing resets the connection.
                BOOST_REQUIRE_EQUAL(closesocket(peer), 0);
                peer = INVALID_SOCKET;
                await_reset(sender);
                if (!row.shut_down_first) {
                    BOOST_CHECK_EQUAL(shutdown(sender, SD_SEND), SOCKET_ERROR);
                    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTCONN);
                }
                const sending after = sending_of(sender);
                BOOST_TEST_MESSAGE(row.name << ": the peer's system took " << taken << "; after the reset " << after.out
                                            << " sent, " << after.in_flight << " in flight");
                BOOST_CHECK_EQUAL(after.in_flight, 0);
                BOOST_CHECK_EQUAL(after.out - after.in_flight, taken);
            }
        }
    }
}

// The count over the kernel's figures while data is at once acknowledged, in flight and unsent,
// on the side that accepted and on the side that connected (whose SYN the kernel counts among the
// acknowledged bytes): the FIN is no data, however far it went, also when a reset closed the
// connection before it was sent, and whether or not it was acknowledged before the reset.
BOOST_AUTO_TEST_CASE(tcp_send_counts_leave_out_the_fin_wherever_the_connection_stands) {
    using pal::tcp_state;
    const struct {
        const char* name;
        tcp_state state;
        bool send_shut_down;
        long queued;
        long unsent;
        std::uint64_t bytes_acked;  // as the kernel counts them on the accepted side
        std::uint64_t in_flight;
        std::uint64_t acknowledged;
    } rows[] = {
        {"sending", tcp_state::established, false, 3000, 1000, 5000, 2000, 5000},
        {"a FIN queued behind unsent data", tcp_state::fin_wait_1, true, 3001, 1001, 5000, 2000, 5000},
        {"a FIN sent behind data in flight", tcp_state::fin_wait_1, true, 2001, 0, 5000, 2000, 5000},
        {"a FIN acknowledged", tcp_state::fin_wait_2, true, 0, 0, 7001, 0, 7000},
        {"sending after the peer's end", tcp_state::close_wait, false, 3000, 1000, 5000, 2000, 5000},
        {"a FIN queued behind unsent data after the peer's end", tcp_state::last_ack, true, 3001, 1001, 5000, 2000,
         5000},
        {"a FIN sent as the peer's came", tcp_state::closing, true, 2001, 0, 5000, 2000, 5000},
        {"a reset, a FIN queued behind unsent data", tcp_state::closed, true, 3001, 1001, 4096, 2000, 4096},
        {"a reset, a FIN sent behind data in flight", tcp_state::closed, true, 2001, 0, 4096, 2000, 4096},
        {"a reset, a FIN acknowledged", tcp_state::closed, true, 0, 0, 4097, 0, 4096},
        {"a reset before any shutdown", tcp_state::closed, false, 3000, 1000, 4096, 2000, 4096},
        {"both FINs acknowledged", tcp_state::closed, true, 0, 0, 7001, 0, 7000},
        {"acknowledgements between the reads", tcp_state::established, false, 1000, 1500, 5000, 0, 5000},
    };
    for (bool connected : {false, true}) {
        for (auto const& row : rows) {
            BOOST_TEST_CONTEXT(row.name << (connected ? ", the side that connected" : ", the side that accepted")) {
                const pal::tcp_send_counts counts =
                    pal::count_tcp_sending({row.queued, row.unsent, row.bytes_acked + (connected ? 1 : 0), row.state,
                                            connected, row.send_shut_down});
                BOOST_TEST(counts.in_flight == row.in_flight);
                BOOST_TEST(counts.acknowledged == row.acknowledged);
            }
        }
    }
}

// SIO_TCP_INFO is refused for sockets that have no TCP connection, other codes and versions, too
// little room, null arguments, a request made overlapped, handles that are no sockets.
BOOST_AUTO_TEST_CASE(tcp_info_is_refused_where_windows_refuses_it) {
    loopback::tcp_pair pair;
    loopback::udp_pair datagrams;
    const SOCKET unconnected = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    const DWORD version_0 = 0, version_1 = 1;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    OVERLAPPED overlapped{};
    const struct {
        SOCKET s;
        DWORD code;
        const DWORD* version;
        DWORD out_size;
        DWORD* returned;
        OVERLAPPED* overlapped;
        int error;
    } refusals[] = {
        {datagrams.first, SIO_TCP_INFO, &version_0, sizeof info, &returned, nullptr, WSAEINVAL},
        {unconnected, SIO_TCP_INFO, &version_0, sizeof info, &returned, nullptr, WSAENOTCONN},
        {pair.server, FIONBIO, &version_0, sizeof info, &returned, nullptr, WSAEINVAL},
        {pair.server, SIO_TCP_INFO, &version_1, sizeof info, &returned, nullptr, WSAEINVAL},
        {pair.server, SIO_TCP_INFO, &version_0, sizeof info - 1, &returned, nullptr, WSAEFAULT},
        {pair.server, SIO_TCP_INFO, nullptr, sizeof info, &returned, nullptr, WSAEFAULT},
        {pair.server, SIO_TCP_INFO, &version_0, sizeof info, nullptr, nullptr, WSAEFAULT},
        {pair.server, SIO_TCP_INFO, &version_0, sizeof info, &returned, &overlapped, WSAEOPNOTSUPP},
        {INVALID_SOCKET, SIO_TCP_INFO, &version_0, sizeof info, &returned, nullptr, WSAENOTSOCK},
    };
    for (auto const& row : refusals) {
        BOOST_CHECK_EQUAL(WSAIoctl(row.s, row.code, const_cast<DWORD*>(row.version), sizeof(DWORD), &info, row.out_size,
                                   row.returned, row.overlapped, nullptr),
                          SOCKET_ERROR);
        BOOST_CHECK_EQUAL(WSAGetLastError(), row.error);
    }
    closesocket(unconnected);
}

// A non-blocking listener's accept gives 10035 instead of waiting for a client, and takes a
// client that is waiting; switched back, accept waits again.
BOOST_AUTO_TEST_CASE(a_non_blocking_accept_gives_10035_instead_of_waiting) {
    SOCKET listener = loopback::make_listener();
    ULONG mode = 1;
    BOOST_REQUIRE_EQUAL(ioctlsocket(listener, FIONBIO, &mode), 0);
    // An accept that waits after all is ended by a late client, and fails the check instead of
    // hanging.
    std::atomic<bool> returned{false};
    SOCKET late = INVALID_SOCKET;
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) late = loopback::connect_client(port_of(listener));
    });
    BOOST_CHECK_EQUAL(accept(listener, nullptr, nullptr), INVALID_SOCKET);
    returned = true;
    watchdog.join();
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEWOULDBLOCK);
    if (late != INVALID_SOCKET) closesocket(late);

    SOCKET client = loopback::connect_client(port_of(listener));
    SOCKET server = INVALID_SOCKET;
    for (int tries = 0; tries < 1000 && server == INVALID_SOCKET; ++tries) {
        server = accept(listener, nullptr, nullptr);
        if (server == INVALID_SOCKET) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    BOOST_REQUIRE(server != INVALID_SOCKET);
    BOOST_REQUIRE_EQUAL(send(client, "a", 1, 0), 1);
    char byte = 0;
    BOOST_CHECK_EQUAL(recv(server, &byte, 1, 0), 1);
    closesocket(server);
    closesocket(client);

    mode = 0;
    BOOST_REQUIRE_EQUAL(ioctlsocket(listener, FIONBIO, &mode), 0);
    std::thread late_client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        late = loopback::connect_client(port_of(listener));
    });
    server = accept(listener, nullptr, nullptr);
    late_client.join();
    BOOST_CHECK(server != INVALID_SOCKET);
    closesocket(server);
    closesocket(late);
    closesocket(listener);
}

BOOST_AUTO_TEST_CASE(a_reset_connection_gives_10054_and_no_sigpipe) {
    loopback::tcp_pair pair;
    BOOST_REQUIRE_EQUAL(send(pair.client, "unread", 6, 0), 6);
    char peek;
    BOOST_REQUIRE_EQUAL(recv(pair.server, &peek, 1, MSG_PEEK), 1);
    BOOST_REQUIRE_EQUAL(closesocket(pair.server), 0);  // unread data: the close resets
    pair.server = INVALID_SOCKET;
    char buffer[8];
    BOOST_CHECK_EQUAL(recv(pair.client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAECONNRESET);
    BOOST_CHECK_EQUAL(send(pair.client, "more", 4, 0), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAECONNRESET);
}

// SO_LINGER {1, 0}: the close resets the connection, and the peer's read gives 10054 once it has
// read what came before; switched off, the close is the orderly end.
BOOST_AUTO_TEST_CASE(a_close_set_not_to_linger_resets_the_connection) {
    const struct {
        const char* name;
        linger setting;
        int peer_ends_with;  // 0 for the end of the stream, else the error
    } rows[] = {{"{1, 0}", {1, 0}, WSAECONNRESET}, {"off", {0, 5}, 0}};
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            loopback::tcp_pair pair;
            BOOST_REQUIRE_EQUAL(send(pair.server, "sent", 4, 0), 4);
            BOOST_REQUIRE_EQUAL(setsockopt(pair.server, SOL_SOCKET, SO_LINGER,
                                           reinterpret_cast<const char*>(&row.setting), sizeof row.setting),
                                0);
            BOOST_REQUIRE_EQUAL(closesocket(pair.server), 0);
            pair.server = INVALID_SOCKET;
            char buffer[8];
            BOOST_CHECK_EQUAL(recv(pair.client, buffer, sizeof buffer, 0), 4);
            const int last = recv(pair.client, buffer, sizeof buffer, 0);
            BOOST_CHECK_EQUAL(last, row.peer_ends_with == 0 ? 0 : SOCKET_ERROR);
            if (row.peer_ends_with != 0) BOOST_CHECK_EQUAL(WSAGetLastError(), row.peer_ends_with);
        }
    }
    // A close that lingers would hold the closing thread: not offered, nor reading the setting.
    loopback::tcp_pair pair;
    const linger lingering{1, 5};
    BOOST_CHECK_EQUAL(
        setsockopt(pair.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingering), sizeof lingering),
        SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOPROTOOPT);
    linger read{};
    int length = sizeof read;
    BOOST_CHECK_EQUAL(getsockopt(pair.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&read), &length),
                      SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOPROTOOPT);
}

BOOST_AUTO_TEST_CASE(calls_a_socket_is_not_ready_for_give_the_windows_error) {
    loopback::winsock_session session;
    SOCKET listener = loopback::make_listener();
    const unsigned short port = port_of(listener);
    enum class call { listen_unbound, connect_to_any, send_unconnected, recv_unconnected, write_unconnected };
    const struct {
        const char* what;
        call made;
        int error;
    } rows[] = {
        {"listen on a socket that is not bound", call::listen_unbound, WSAEINVAL},
        {"connect to 0.0.0.0", call::connect_to_any, WSAEADDRNOTAVAIL},
        {"send on a socket that never connected", call::send_unconnected, WSAENOTCONN},
        {"recv on a socket that never connected", call::recv_unconnected, WSAENOTCONN},
        {"overlapped write on a socket that never connected", call::write_unconnected, WSAENOTCONN},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.what) {
            SOCKET s = loopback::make_socket(SOCK_STREAM);
            WSASetLastError(0);
            char buffer[4] = {'d', 'a', 't', 'a'};
            int result = 0;
            switch (row.made) {
            case call::listen_unbound: result = listen(s, SOMAXCONN); break;
            case call::connect_to_any: {
                sockaddr_in any = address(port);
                any.sin_addr.s_addr = htonl(INADDR_ANY);
                result = connect(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
                break;
            }
            case call::send_unconnected: result = send(s, buffer, sizeof buffer, 0); break;
            case call::recv_unconnected: result = recv(s, buffer, sizeof buffer, 0); break;
            case call::write_unconnected: {
                HANDLE port_handle = CreateIoCompletionPort(loopback::as_handle(s), nullptr, 1, 0);
                BOOST_REQUIRE(port_handle != nullptr);
                OVERLAPPED overlapped{};
                result =
                    WriteFile(loopback::as_handle(s), buffer, sizeof buffer, nullptr, &overlapped) ? 0 : SOCKET_ERROR;
                const int error = WSAGetLastError();
                CloseHandle(port_handle);
                WSASetLastError(error);
                break;
            }
            }
            BOOST_CHECK_EQUAL(result, SOCKET_ERROR);
            BOOST_CHECK_EQUAL(WSAGetLastError(), row.error);
            closesocket(s);
        }
    }
    closesocket(listener);
}

BOOST_AUTO_TEST_CASE(closing_a_socket_ends_a_recv_waiting_on_another_thread) {
    loopback::tcp_pair pair;
    int result = 0;
    int error = 0;
    std::thread waiter([&] {
        char buffer[8];
        result = recv(pair.server, buffer, sizeof buffer, 0);
        error = WSAGetLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BOOST_REQUIRE_EQUAL(closesocket(pair.server), 0);
    pair.server = INVALID_SOCKET;
    waiter.join();
    BOOST_CHECK_EQUAL(result, SOCKET_ERROR);
    // WSAEINTR when the recv was waiting; on a very slow machine it may start after the close.
    BOOST_CHECK(error == WSAEINTR || error == WSAENOTSOCK);
}

BOOST_AUTO_TEST_CASE(shutdown_of_a_listener_gives_10057_and_leaves_it_listening) {
    SOCKET listener = loopback::make_listener();
    BOOST_CHECK_EQUAL(shutdown(listener, SD_BOTH), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTCONN);
    SOCKET client = loopback::make_socket(SOCK_STREAM);
    BOOST_CHECK_EQUAL(connect_to(client, port_of(listener)), 0);
    sockaddr_in peer{};
    int peer_length = sizeof peer;
    SOCKET server = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    BOOST_REQUIRE(server != INVALID_SOCKET);
    BOOST_CHECK_EQUAL(peer_length, static_cast<int>(sizeof peer));
    BOOST_CHECK_EQUAL(ntohs(peer.sin_port), port_of(client));
    BOOST_CHECK_EQUAL(shutdown(listener, 7), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEINVAL);
    for (SOCKET s : {client, server, listener}) closesocket(s);
}

BOOST_AUTO_TEST_CASE(socket_options) {
    loopback::tcp_pair pair;
    int on = 1;
    int value = -1;
    int length = sizeof value;
    BOOST_CHECK_EQUAL(setsockopt(pair.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on),
                      0);
    BOOST_CHECK_EQUAL(getsockopt(pair.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    BOOST_CHECK_NE(value, 0);
    BOOST_CHECK_EQUAL(length, static_cast<int>(sizeof value));

    // A boolean given in one byte, as Windows code sometimes does.
    const char off = 0;
    BOOST_CHECK_EQUAL(setsockopt(pair.client, IPPROTO_TCP, TCP_NODELAY, &off, 1), 0);
    BOOST_CHECK_EQUAL(getsockopt(pair.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    BOOST_CHECK_EQUAL(value, 0);

    const int size = 65536;
    BOOST_CHECK_EQUAL(setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size),
                      0);
    BOOST_CHECK_EQUAL(setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size),
                      0);
    BOOST_CHECK_EQUAL(getsockopt(pair.client, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value), &length), 0);
    BOOST_CHECK_EQUAL(value, 0);
    BOOST_CHECK_EQUAL(setsockopt(pair.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&size), sizeof size),
                      SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOPROTOOPT);

    // A pending socket error reads in Winsock numbering: a datagram to a closed port comes back
    // refused on a connected UDP socket.
    SOCKET placeholder = loopback::make_socket(SOCK_DGRAM);
    BOOST_REQUIRE_EQUAL(bind_to(placeholder, 0), 0);
    const unsigned short closed_port = port_of(placeholder);
    closesocket(placeholder);
    SOCKET udp = loopback::make_socket(SOCK_DGRAM);
    BOOST_REQUIRE_EQUAL(connect_to(udp, closed_port), 0);
    BOOST_REQUIRE_EQUAL(send(udp, "x", 1, 0), 1);
    value = 0;
    for (int attempt = 0; attempt < 200 && value == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        BOOST_REQUIRE_EQUAL(getsockopt(udp, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value), &length), 0);
    }
    BOOST_CHECK_EQUAL(value, WSAECONNREFUSED);
    closesocket(udp);
}

BOOST_AUTO_TEST_CASE(addresses_of_both_ends) {
    loopback::tcp_pair pair;
    sockaddr_in local{}, peer{};
    int local_length = sizeof local, peer_length = sizeof peer;
    BOOST_REQUIRE_EQUAL(getsockname(pair.client, reinterpret_cast<sockaddr*>(&local), &local_length), 0);
    BOOST_REQUIRE_EQUAL(getpeername(pair.server, reinterpret_cast<sockaddr*>(&peer), &peer_length), 0);
    BOOST_CHECK_EQUAL(local.sin_port, peer.sin_port);
    BOOST_CHECK_EQUAL(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
    int too_small = 4;
    BOOST_CHECK_EQUAL(getpeername(pair.server, reinterpret_cast<sockaddr*>(&peer), &too_small), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEFAULT);

    SOCKET unconnected = loopback::make_socket(SOCK_STREAM);
    BOOST_CHECK_EQUAL(getpeername(unconnected, reinterpret_cast<sockaddr*>(&peer), &peer_length), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAENOTCONN);
    closesocket(unconnected);
}

BOOST_AUTO_TEST_CASE(datagrams_with_sendto_and_recvfrom) {
    SOCKET receiver = loopback::make_socket(SOCK_DGRAM);
    SOCKET sender = loopback::make_socket(SOCK_DGRAM);
    BOOST_REQUIRE_EQUAL(bind_to(receiver, 0), 0);
    BOOST_REQUIRE_EQUAL(bind_to(sender, 0), 0);
    sockaddr_in target = address(port_of(receiver));
    BOOST_CHECK_EQUAL(sendto(sender, "hello", 5, 0, reinterpret_cast<sockaddr*>(&target), sizeof target), 5);
    char buffer[16] = {};
    sockaddr_in from{};
    int from_length = sizeof from;
    BOOST_CHECK_EQUAL(recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length),
                      5);
    BOOST_CHECK_EQUAL(std::string(buffer, 5), "hello");
    BOOST_CHECK_EQUAL(ntohs(from.sin_port), port_of(sender));

    // A datagram longer than the buffer fills it and gives 10040.
    BOOST_CHECK_EQUAL(sendto(sender, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&target), sizeof target), 10);
    char small[4];
    BOOST_CHECK_EQUAL(recv(receiver, small, sizeof small, 0), SOCKET_ERROR);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEMSGSIZE);
    BOOST_CHECK_EQUAL(std::string(small, 4), "0123");
    closesocket(receiver);
    closesocket(sender);
}

BOOST_AUTO_TEST_SUITE_END()
