#include <boost/test/unit_test.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/io_poller.h"
#include "pal/windows.h"
#include "support/completion_packet.h"
#include "support/loopback.h"

using iocp_test::completion;
using iocp_test::dequeue;
using iocp_test::fresh_overlapped;

namespace {

const DWORD generous = 20000;  // ms: "it eventually happens" on a loaded machine

void require_no_packet(HANDLE port, DWORD milliseconds = 0) {
    completion c = dequeue(port, milliseconds);
    BOOST_REQUIRE(!c.ok);
    BOOST_REQUIRE(c.overlapped == nullptr);
    BOOST_REQUIRE_EQUAL(c.error, WAIT_TIMEOUT);
}

// A port, Windows Sockets and a connected TCP pair whose ends are bound with keys 1 and 2.
struct port_fixture {
    loopback::winsock_session session;
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);

    port_fixture() { BOOST_REQUIRE(port != nullptr); }
    ~port_fixture() { CloseHandle(port); }

    void bind(SOCKET s, ULONG_PTR key) {
        BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(s), port, key, 0) == port);
    }
};

struct tcp_fixture : port_fixture {
    loopback::tcp_pair pair;
    tcp_fixture() {
        bind(pair.client, 1);
        bind(pair.server, 2);
    }
};

}  // namespace

BOOST_AUTO_TEST_SUITE(ports)

BOOST_FIXTURE_TEST_CASE(posted_packets_come_back_in_order_with_their_values, port_fixture) {
    OVERLAPPED a = fresh_overlapped(), b = fresh_overlapped();
    BOOST_REQUIRE(PostQueuedCompletionStatus(port, 11, 7, &a));
    BOOST_REQUIRE(PostQueuedCompletionStatus(port, 22, 8, &b));
    BOOST_REQUIRE(PostQueuedCompletionStatus(port, 0, 9, nullptr));
    completion first = dequeue(port, 0);
    BOOST_REQUIRE(first.ok);
    BOOST_CHECK_EQUAL(first.bytes, 11u);
    BOOST_CHECK_EQUAL(first.key, 7u);
    BOOST_CHECK(first.overlapped == &a);
    completion second = dequeue(port, 0);
    BOOST_CHECK(second.ok && second.bytes == 22 && second.key == 8 && second.overlapped == &b);
    // A posted packet without an OVERLAPPED is still a packet.
    completion third = dequeue(port, 0);
    BOOST_CHECK(third.ok && third.key == 9 && third.overlapped == nullptr);
    require_no_packet(port);
}

// The port's queue grows while it holds packets that have wrapped around its end: the packets
// still come back oldest first, for every size around the points where it grows.
BOOST_FIXTURE_TEST_CASE(packets_keep_their_order_while_the_queue_grows, port_fixture) {
    ULONG_PTR next_posted = 1, next_taken = 1;
    for (int taken_first : {0, 1, 37, 63, 64, 70}) {
        for (int i = 0; i < 70; ++i) BOOST_REQUIRE(PostQueuedCompletionStatus(port, 0, next_posted++, nullptr));
        for (int i = 0; i < taken_first; ++i) BOOST_REQUIRE_EQUAL(dequeue(port, 0).key, next_taken++);
        for (int i = 0; i < 200; ++i) BOOST_REQUIRE(PostQueuedCompletionStatus(port, 0, next_posted++, nullptr));
        while (next_taken < next_posted) BOOST_REQUIRE_EQUAL(dequeue(port, 0).key, next_taken++);
        require_no_packet(port);
    }
}

BOOST_FIXTURE_TEST_CASE(an_empty_port_times_out_with_258, port_fixture) {
    for (DWORD limit : {0u, 1u, 50u, 300u}) {
        const auto started = std::chrono::steady_clock::now();
        require_no_packet(port, limit);
        // After its time, and soon after.
        const auto waited = std::chrono::steady_clock::now() - started;
        BOOST_TEST((waited >= std::chrono::milliseconds(limit)), limit << " ms");
        BOOST_TEST((waited < std::chrono::milliseconds(limit + 2000)), limit << " ms");
    }
}

// A taker that looks without waiting, each time the event set after a post tells it to, finds
// every packet another thread posted, in order: the look that finds the port empty takes no
// lock, and must still see what was queued before the event was set.
BOOST_FIXTURE_TEST_CASE(looks_of_no_time_find_every_packet_another_thread_posts, port_fixture) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOST_REQUIRE(event != nullptr);
    const int count = 20000;
    std::thread poster([&] {
        for (int i = 1; i <= count; ++i) {
            PostQueuedCompletionStatus(port, static_cast<DWORD>(i), 0, nullptr);
            SetEvent(event);
        }
    });
    int taken = 0;
    bool in_order = true;
    while (taken < count && WaitForSingleObject(event, generous) == WAIT_OBJECT_0) {
        BOOST_REQUIRE(ResetEvent(event));
        for (completion c = dequeue(port, 0); c.ok; c = dequeue(port, 0))
            if (static_cast<int>(c.bytes) != ++taken) in_order = false;
    }
    poster.join();
    BOOST_TEST(taken == count);
    BOOST_TEST(in_order);
    require_no_packet(port);
    CloseHandle(event);
}

BOOST_FIXTURE_TEST_CASE(an_unlimited_wait_ends_with_a_post_from_another_thread, port_fixture) {
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostQueuedCompletionStatus(port, 5, 3, nullptr);
    });
    completion c = dequeue(port, INFINITE);
    poster.join();
    BOOST_CHECK(c.ok && c.bytes == 5 && c.key == 3);
}

BOOST_FIXTURE_TEST_CASE(closing_the_port_ends_a_waiting_dequeue, port_fixture) {
    HANDLE doomed = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    BOOST_REQUIRE(doomed != nullptr);
    std::thread closer([doomed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CloseHandle(doomed);
    });
    completion c = dequeue(doomed, INFINITE);
    closer.join();
    BOOST_CHECK(!c.ok && c.overlapped == nullptr);
    BOOST_CHECK_EQUAL(c.error, ERROR_ABANDONED_WAIT_0);
    // The handle is gone: further calls fail with 6.
    BOOST_CHECK_EQUAL(dequeue(doomed, 0).error, ERROR_INVALID_HANDLE);
    BOOST_CHECK(!PostQueuedCompletionStatus(doomed, 0, 0, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
}

BOOST_FIXTURE_TEST_CASE(binding_rules, port_fixture) {
    SOCKET s = loopback::make_socket(SOCK_STREAM);
    HANDLE other_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    BOOST_REQUIRE(other_port != nullptr && other_port != port);

    BOOST_CHECK(CreateIoCompletionPort(loopback::as_handle(s), port, 1, 0) == port);
    // A bound handle cannot be bound again, to the same port or another.
    BOOST_CHECK(CreateIoCompletionPort(loopback::as_handle(s), port, 2, 0) == nullptr);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOST_CHECK(CreateIoCompletionPort(loopback::as_handle(s), other_port, 2, 0) == nullptr);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);

    // A port given with INVALID_HANDLE_VALUE, an unknown handle, a port that is no port.
    BOOST_CHECK(CreateIoCompletionPort(INVALID_HANDLE_VALUE, port, 0, 0) == nullptr);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOST_CHECK(CreateIoCompletionPort(reinterpret_cast<HANDLE>(0x7ffffff0), port, 0, 0) == nullptr);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    SOCKET unbound = loopback::make_socket(SOCK_DGRAM);
    BOOST_CHECK(CreateIoCompletionPort(loopback::as_handle(unbound), loopback::as_handle(s), 0, 0) == nullptr);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);

    // A handle without a port makes a new one, bound with the key.
    HANDLE own_port = CreateIoCompletionPort(loopback::as_handle(unbound), nullptr, 77, 0);
    BOOST_REQUIRE(own_port != nullptr && own_port != port && own_port != other_port);
    BOOST_CHECK(CreateIoCompletionPort(loopback::as_handle(unbound), own_port, 1, 0) == nullptr);

    closesocket(s);
    closesocket(unbound);
    CloseHandle(other_port);
    CloseHandle(own_port);
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(tcp_requests)

BOOST_FIXTURE_TEST_CASE(write_and_read_complete_with_their_bytes_and_keys, tcp_fixture) {
    const char message[] = "hello, port";
    OVERLAPPED write_request = fresh_overlapped();
    DWORD written = 0;
    // A small write on an idle connection completes at once and still queues its packet.
    BOOST_REQUIRE(WriteFile(loopback::as_handle(pair.client), message, sizeof message, &written, &write_request));
    BOOST_CHECK_EQUAL(written, sizeof message);
    BOOST_CHECK_EQUAL(write_request.Internal, 0u);
    BOOST_CHECK_EQUAL(write_request.InternalHigh, sizeof message);
    completion w = dequeue(port, 0);
    BOOST_CHECK(w.ok && w.key == 1 && w.bytes == sizeof message && w.overlapped == &write_request);
    require_no_packet(port);

    char buffer[64] = {};
    OVERLAPPED read_request = fresh_overlapped();
    BOOL immediate = ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read_request);
    BOOST_CHECK(immediate || GetLastError() == ERROR_IO_PENDING);
    completion r = dequeue(port, generous);
    BOOST_REQUIRE(r.ok);
    BOOST_CHECK_EQUAL(r.key, 2u);
    BOOST_CHECK(r.overlapped == &read_request);
    BOOST_CHECK_EQUAL(r.bytes, sizeof message);
    BOOST_CHECK_EQUAL(std::string(buffer), message);
    require_no_packet(port);
}

BOOST_FIXTURE_TEST_CASE(skipping_the_port_on_success_leaves_out_only_what_succeeded_at_once, tcp_fixture) {
    BOOST_CHECK(!SetFileCompletionNotificationModes(loopback::as_handle(pair.client), 0x4));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOST_CHECK(!SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(0x7ffffff0),
                                                    FILE_SKIP_COMPLETION_PORT_ON_SUCCESS));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    BOOST_REQUIRE(SetFileCompletionNotificationModes(
        loopback::as_handle(pair.client), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS | FILE_SKIP_SET_EVENT_ON_HANDLE));
    BOOST_REQUIRE(
        SetFileCompletionNotificationModes(loopback::as_handle(pair.server), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // A write that succeeds at once: its results and its event, no packet.
    const char message[] = "skipped";
    OVERLAPPED write_request = fresh_overlapped();
    write_request.hEvent = event;
    DWORD written = 0;
    BOOST_REQUIRE(WriteFile(loopback::as_handle(pair.client), message, sizeof message, &written, &write_request));
    BOOST_CHECK_EQUAL(written, sizeof message);
    BOOST_CHECK_EQUAL(write_request.Internal, 0u);
    BOOST_CHECK_EQUAL(write_request.InternalHigh, sizeof message);
    BOOST_CHECK_EQUAL(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    require_no_packet(port);

    // A read that has to wait still completes through the port.
    BOOST_REQUIRE(ResetEvent(event));
    char buffer[64] = {};
    OVERLAPPED pending = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.client), buffer, sizeof buffer, nullptr, &pending));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_REQUIRE_EQUAL(send(pair.server, "late", 4, 0), 4);
    completion late = dequeue(port, generous);
    BOOST_CHECK(late.ok && late.key == 1 && late.bytes == 4 && late.overlapped == &pending);

    // A read whose data is there succeeds at once and queues nothing either.
    char peek;
    while (recv(pair.server, &peek, 1, MSG_PEEK) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    OVERLAPPED at_once = fresh_overlapped();
    DWORD got = 0;
    BOOST_REQUIRE(ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, &got, &at_once));
    BOOST_CHECK_EQUAL(got, sizeof message);
    BOOST_CHECK_EQUAL(std::string(buffer), message);
    require_no_packet(port);

    // Turned off again: a success at once queues its packet as before.
    BOOST_REQUIRE(SetFileCompletionNotificationModes(loopback::as_handle(pair.client), 0));
    OVERLAPPED counted = fresh_overlapped();
    BOOST_REQUIRE(WriteFile(loopback::as_handle(pair.client), message, sizeof message, &written, &counted));
    completion w = dequeue(port, 0);
    BOOST_CHECK(w.ok && w.key == 1 && w.overlapped == &counted);
    require_no_packet(port);
    CloseHandle(event);
}

BOOST_FIXTURE_TEST_CASE(a_skipping_write_to_a_peer_that_stops_reading_still_completes_through_the_port, tcp_fixture) {
    BOOST_REQUIRE(
        SetFileCompletionNotificationModes(loopback::as_handle(pair.client), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS));
    // More than the socket buffers hold while the peer reads nothing: the write cannot finish
    // as it is issued, so its end comes as a packet once the peer reads.
    std::vector<char> large(8 * 1024 * 1024, 'q');
    OVERLAPPED write_request = fresh_overlapped();
    DWORD written = 0;
    BOOST_REQUIRE(!WriteFile(loopback::as_handle(pair.client), large.data(), static_cast<DWORD>(large.size()), &written,
                             &write_request));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    require_no_packet(port, 20);

    std::vector<char> buffer(64 * 1024);
    std::size_t received = 0;
    while (received < large.size()) {
        const int got = recv(pair.server, buffer.data(), static_cast<int>(buffer.size()), 0);
        BOOST_REQUIRE(got > 0);
        received += static_cast<std::size_t>(got);
    }
    completion w = dequeue(port, generous);
    BOOST_CHECK(w.ok && w.key == 1 && w.overlapped == &write_request);
    BOOST_CHECK_EQUAL(w.bytes, large.size());
    require_no_packet(port);
}

BOOST_FIXTURE_TEST_CASE(a_pending_read_completes_when_the_peer_writes, tcp_fixture) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[16] = {};
    OVERLAPPED read_request = fresh_overlapped();
    read_request.hEvent = event;
    DWORD transferred = 99;
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, &transferred, &read_request));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_CHECK_EQUAL(transferred, 0u);
    require_no_packet(port, 20);
    BOOST_CHECK_EQUAL(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    BOOST_REQUIRE_EQUAL(send(pair.client, "abc", 3, 0), 3);
    completion r = dequeue(port, generous);
    BOOST_REQUIRE(r.ok);
    BOOST_CHECK(r.key == 2 && r.bytes == 3 && r.overlapped == &read_request);
    BOOST_CHECK_EQUAL(std::string(buffer, 3), "abc");
    BOOST_CHECK_EQUAL(read_request.Internal, 0u);
    BOOST_CHECK_EQUAL(read_request.InternalHigh, 3u);
    BOOST_CHECK_EQUAL(WaitForSingleObject(event, generous), WAIT_OBJECT_0);
    CloseHandle(event);
}

// Each change of the socket is reported once: data that came while no read waited, and data
// that a read left, are read by the next reads without the peer sending more.
BOOST_FIXTURE_TEST_CASE(data_reported_while_no_read_waits_is_read_by_the_next_reads, tcp_fixture) {
    auto read_now_or_through_port = [&](char* buffer, DWORD size) -> DWORD {
        OVERLAPPED request = fresh_overlapped();
        DWORD got = 0;
        if (ReadFile(loopback::as_handle(pair.server), buffer, size, &got, &request)) {
            // A success at once still queues its packet.
            completion c = dequeue(port, generous);
            BOOST_REQUIRE(c.ok && c.overlapped == &request);
            return got;
        }
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
        completion c = dequeue(port, generous);
        BOOST_REQUIRE(c.ok && c.overlapped == &request);
        return c.bytes;
    };
    char buffer[16] = {};
    // A pending read takes less than it asked for: the socket had no more just then.
    OVERLAPPED first = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &first));
    BOOST_REQUIRE_EQUAL(send(pair.client, "abc", 3, 0), 3);
    completion r = dequeue(port, generous);
    BOOST_REQUIRE(r.ok && r.overlapped == &first && r.bytes == 3);

    // More comes while no read waits (over loopback it is there once the send returns), and a
    // wait on the port sees it reported. Nothing else looks at the socket meanwhile.
    BOOST_REQUIRE_EQUAL(send(pair.client, "defghijklm", 10, 0), 10);
    require_no_packet(port, 50);

    // Reads of four bytes take it all, the last one short, with nothing more sent.
    std::string read;
    for (DWORD expected : {4u, 4u, 2u}) {
        const DWORD got = read_now_or_through_port(buffer, 4);
        BOOST_REQUIRE_EQUAL(got, expected);
        read.append(buffer, got);
    }
    BOOST_CHECK_EQUAL(read, "defghijklm");
    require_no_packet(port);
}

// The peer's close, reported while no read waits after a short read, ends the next read with
// 0 bytes: the report is not lost because nothing was pending to take it.
BOOST_FIXTURE_TEST_CASE(a_close_reported_while_no_read_waits_ends_the_next_read, tcp_fixture) {
    char buffer[16] = {};
    OVERLAPPED first = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &first));
    BOOST_REQUIRE_EQUAL(send(pair.client, "abc", 3, 0), 3);
    completion r = dequeue(port, generous);
    BOOST_REQUIRE(r.ok && r.overlapped == &first && r.bytes == 3);

    BOOST_REQUIRE_EQUAL(shutdown(pair.client, SD_SEND), 0);
    require_no_packet(port, 50);

    OVERLAPPED last = fresh_overlapped();
    DWORD got = 99;
    if (!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, &got, &last))
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    completion end = dequeue(port, generous);
    BOOST_REQUIRE(end.overlapped == &last);
    BOOST_CHECK(end.ok && end.bytes == 0u);
}

namespace {

// The server end of a pair, read the ways a connection's reader reads it: overlapped reads of
// some bytes, or a zero-byte read that says data is there and the Winsock recv that takes it.
// Only the test's own waits on the port perform requests, so that what arrives together is
// reported together.
struct reading_fixture : tcp_fixture {
    char buffer[16] = {};
    OVERLAPPED request = fresh_overlapped();

    reading_fixture() { pal::hold_io_thread(true); }
    ~reading_fixture() {
        // A read still pending ends here, while its OVERLAPPED lives.
        closesocket(pair.server);
        pair.server = INVALID_SOCKET;
        pal::hold_io_thread(false);
    }

    // Issues a read, which may complete at once (its packet is queued all the same).
    void issue_read(DWORD size) {
        request = fresh_overlapped();
        DWORD got = 0;
        if (!ReadFile(loopback::as_handle(pair.server), buffer, size, &got, &request))
            BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    }
    // The bytes of the read issued last, from its packet; -1 when it has none or failed.
    long finish_read() {
        completion c = dequeue(port, generous);
        const bool ended = c.overlapped == &request && c.ok;
        BOOST_CHECK_MESSAGE(ended, "no end of the read, error " << c.error);
        return ended ? static_cast<long>(c.bytes) : -1;
    }
    long read(DWORD size) {
        issue_read(size);
        return finish_read();
    }
    int receive() { return recv(pair.server, buffer, sizeof buffer, 0); }
    void peer_sends() { BOOST_REQUIRE_EQUAL(send(pair.client, "abc", 3, 0), 3); }
    void peer_shuts() { BOOST_REQUIRE_EQUAL(shutdown(pair.client, SD_SEND), 0); }
    // A wait on the port while no read waits: it takes what the socket reports.
    void report_with_no_read() { require_no_packet(port, 50); }
};

}  // namespace

// However the peer's end of stream arrives, the read after the last data ends with 0 bytes (a
// zero-byte read completes and recv then gives 0), though each change of the socket is
// reported only once and a read after a short one waits for a report.
BOOST_AUTO_TEST_CASE(every_way_the_end_of_stream_arrives_ends_the_next_read) {
    const struct {
        const char* way;
        void (*arrive)(reading_fixture&);  // leaves "abc" taken from the server end
        DWORD next_read;
        bool shut_after_next_read_is_issued;
    } rows[] = {
        {"with the data, to a waiting read",
         [](reading_fixture& f) {
             f.issue_read(16);
             f.peer_sends();
             f.peer_shuts();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 3);
         },
         16, false},
        {"with the data, while no read waits",
         [](reading_fixture& f) {
             // Watched from a first read on: the later report finds no read waiting.
             f.issue_read(16);
             f.peer_sends();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 3);
             f.peer_sends();
             f.peer_shuts();
             f.report_with_no_read();
             BOOST_REQUIRE_EQUAL(f.read(16), 3);
         },
         16, false},
        {"with the data, to a zero-byte read, the data taken by recv",
         [](reading_fixture& f) {
             f.issue_read(0);
             f.peer_sends();
             f.peer_shuts();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 0);
             BOOST_REQUIRE_EQUAL(f.receive(), 3);
         },
         0, false},
        {"between two reads",
         [](reading_fixture& f) {
             f.issue_read(16);
             f.peer_sends();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 3);
             f.peer_shuts();
             f.report_with_no_read();
         },
         16, false},
        {"between a zero-byte read and the recv that takes the data",
         [](reading_fixture& f) {
             f.issue_read(0);
             f.peer_sends();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 0);
             f.peer_shuts();
             f.report_with_no_read();
             BOOST_REQUIRE_EQUAL(f.receive(), 3);
         },
         0, false},
        {"after a short read, to the next read waiting",
         [](reading_fixture& f) {
             f.issue_read(16);
             f.peer_sends();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 3);
         },
         16, true},
        {"after recv, to the next zero-byte read waiting",
         [](reading_fixture& f) {
             f.issue_read(0);
             f.peer_sends();
             BOOST_REQUIRE_EQUAL(f.finish_read(), 0);
             BOOST_REQUIRE_EQUAL(f.receive(), 3);
         },
         0, true},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.way) {
            reading_fixture f;
            row.arrive(f);
            f.issue_read(row.next_read);
            if (row.shut_after_next_read_is_issued) f.peer_shuts();
            BOOST_CHECK_EQUAL(f.finish_read(), 0);
            if (row.next_read == 0) BOOST_CHECK_EQUAL(f.receive(), 0);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(reads_pending_together_complete_in_issue_order, tcp_fixture) {
    const int count = 4;
    char buffers[count][1] = {};
    OVERLAPPED requests[count];
    for (int i = 0; i < count; ++i) {
        requests[i] = fresh_overlapped();
        BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffers[i], 1, nullptr, &requests[i]));
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    }
    BOOST_REQUIRE_EQUAL(send(pair.client, "wxyz", 4, 0), 4);
    for (int i = 0; i < count; ++i) {
        completion r = dequeue(port, generous);
        BOOST_REQUIRE(r.ok);
        BOOST_CHECK(r.overlapped == &requests[i]);
        BOOST_CHECK_EQUAL(buffers[i][0], "wxyz"[i]);
    }
    require_no_packet(port);
}

BOOST_FIXTURE_TEST_CASE(writes_larger_than_the_socket_buffers_all_complete_in_order, tcp_fixture) {
    const int small = 65536;
    BOOST_REQUIRE_EQUAL(
        setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small), 0);
    const int write_count = 16;
    const DWORD write_size = 256 * 1024;
    std::vector<std::vector<char>> blocks(write_count);
    std::vector<OVERLAPPED> requests(write_count, fresh_overlapped());
    for (int i = 0; i < write_count; ++i) {
        blocks[i].resize(write_size);
        for (DWORD k = 0; k < write_size; ++k) blocks[i][k] = static_cast<char>((i * 131 + k * 7) % 251);
    }
    int pending = 0;
    for (int i = 0; i < write_count; ++i) {
        if (!WriteFile(loopback::as_handle(pair.client), blocks[i].data(), write_size, nullptr, &requests[i])) {
            BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
            ++pending;
        }
    }
    BOOST_CHECK_GT(pending, 0);  // the buffers cannot take it all at once

    // The peer reads everything on its own thread with the blocking calls.
    std::vector<char> received;
    std::thread reader([&] {
        std::vector<char> chunk(65536);
        while (received.size() < static_cast<std::size_t>(write_count) * write_size) {
            int n = recv(pair.server, chunk.data(), static_cast<int>(chunk.size()), 0);
            if (n <= 0) break;
            received.insert(received.end(), chunk.begin(), chunk.begin() + n);
        }
    });
    for (int i = 0; i < write_count; ++i) {
        completion w = dequeue(port, generous);
        BOOST_REQUIRE(w.ok);
        BOOST_CHECK(w.overlapped == &requests[i]);
        BOOST_CHECK_EQUAL(w.bytes, write_size);
    }
    reader.join();
    require_no_packet(port);
    BOOST_REQUIRE_EQUAL(received.size(), static_cast<std::size_t>(write_count) * write_size);
    for (int i = 0; i < write_count; ++i)
        BOOST_REQUIRE(
            std::memcmp(received.data() + static_cast<std::size_t>(i) * write_size, blocks[i].data(), write_size) == 0);
}

BOOST_FIXTURE_TEST_CASE(cancel_completes_each_pending_request_once_with_995, tcp_fixture) {
    const int count = 3;
    char buffers[count][8];
    OVERLAPPED requests[count];
    for (int i = 0; i < count; ++i) {
        requests[i] = fresh_overlapped();
        BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffers[i], 8, nullptr, &requests[i]));
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
        BOOST_CHECK_EQUAL(requests[i].Internal, ERROR_IO_PENDING);
    }
    BOOST_REQUIRE(CancelIo(loopback::as_handle(pair.server)));
    for (int i = 0; i < count; ++i) {
        completion c = dequeue(port, 0);
        BOOST_CHECK(!c.ok);
        BOOST_CHECK_EQUAL(c.error, ERROR_OPERATION_ABORTED);
        BOOST_CHECK(c.overlapped == &requests[i]);
        BOOST_CHECK_EQUAL(c.key, 2u);
        BOOST_CHECK_EQUAL(requests[i].Internal, ERROR_OPERATION_ABORTED);
    }
    // Nothing more, even when cancelling again or when data arrives afterwards.
    BOOST_CHECK(CancelIo(loopback::as_handle(pair.server)));
    BOOST_REQUIRE_EQUAL(send(pair.client, "late", 4, 0), 4);
    require_no_packet(port, 200);
    // The connection still works: the next read gets the data.
    OVERLAPPED next = fresh_overlapped();
    char buffer[8] = {};
    BOOL immediate = ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &next);
    BOOST_CHECK(immediate || GetLastError() == ERROR_IO_PENDING);
    completion r = dequeue(port, generous);
    BOOST_CHECK(r.ok && r.bytes == 4 && r.overlapped == &next);
}

BOOST_FIXTURE_TEST_CASE(closing_a_socket_completes_its_pending_reads_with_995, tcp_fixture) {
    char buffers[2][8];
    OVERLAPPED requests[2] = {fresh_overlapped(), fresh_overlapped()};
    for (int i = 0; i < 2; ++i) {
        BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffers[i], 8, nullptr, &requests[i]));
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    }
    BOOST_REQUIRE(CloseHandle(loopback::as_handle(pair.server)));
    const SOCKET closed = pair.server;
    pair.server = INVALID_SOCKET;
    for (int i = 0; i < 2; ++i) {
        completion c = dequeue(port, 0);
        BOOST_CHECK(!c.ok && c.error == ERROR_OPERATION_ABORTED && c.overlapped == &requests[i]);
    }
    require_no_packet(port, 100);
    // The closed handle takes no new request.
    OVERLAPPED late = fresh_overlapped();
    BOOST_CHECK(!ReadFile(loopback::as_handle(closed), buffers[0], 8, nullptr, &late));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
}

BOOST_FIXTURE_TEST_CASE(a_peer_that_closes_gives_a_zero_byte_read, tcp_fixture) {
    char buffer[8];
    OVERLAPPED pending = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &pending));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_REQUIRE_EQUAL(closesocket(pair.client), 0);
    pair.client = INVALID_SOCKET;
    completion c = dequeue(port, generous);
    BOOST_CHECK(c.ok && c.bytes == 0 && c.overlapped == &pending);
    // Every later read ends the same way, at once.
    OVERLAPPED again = fresh_overlapped();
    DWORD transferred = 99;
    BOOST_CHECK(ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, &transferred, &again));
    BOOST_CHECK_EQUAL(transferred, 0u);
    completion d = dequeue(port, 0);
    BOOST_CHECK(d.ok && d.bytes == 0 && d.overlapped == &again);
}

BOOST_FIXTURE_TEST_CASE(a_reset_peer_fails_reads_and_writes_with_64, tcp_fixture) {
    char buffer[8];
    OVERLAPPED pending = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.client), buffer, sizeof buffer, nullptr, &pending));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    // Closing with unread data makes the server's side reset the connection.
    BOOST_REQUIRE_EQUAL(send(pair.client, "unread", 6, 0), 6);
    char peek;
    BOOST_REQUIRE_EQUAL(recv(pair.server, &peek, 1, MSG_PEEK), 1);  // the data is there, unread
    BOOST_REQUIRE_EQUAL(closesocket(pair.server), 0);
    pair.server = INVALID_SOCKET;
    completion c = dequeue(port, generous);
    BOOST_CHECK(!c.ok);
    BOOST_CHECK_EQUAL(c.error, ERROR_NETNAME_DELETED);
    BOOST_CHECK(c.overlapped == &pending);

    // A write now fails too, at once or through its packet, and never raises SIGPIPE.
    OVERLAPPED write_request = fresh_overlapped();
    DWORD error = 0;
    if (WriteFile(loopback::as_handle(pair.client), "x", 1, nullptr, &write_request)) {
        error = 0;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        error = dequeue(port, generous).error;
    } else {
        error = GetLastError();
    }
    BOOST_CHECK_EQUAL(error, ERROR_NETNAME_DELETED);
}

BOOST_FIXTURE_TEST_CASE(writing_to_a_closed_peer_never_raises_sigpipe, tcp_fixture) {
    BOOST_REQUIRE_EQUAL(closesocket(pair.server), 0);
    pair.server = INVALID_SOCKET;
    std::vector<char> block(65536, 'p');
    DWORD error = 0;
    // The first writes may still be taken; once the peer's reset is back they fail with 64.
    for (int attempt = 0; attempt < 200 && error == 0; ++attempt) {
        OVERLAPPED request = fresh_overlapped();
        if (WriteFile(loopback::as_handle(pair.client), block.data(), static_cast<DWORD>(block.size()), nullptr,
                      &request)) {
            BOOST_REQUIRE(dequeue(port, 0).ok);
        } else if (GetLastError() == ERROR_IO_PENDING) {
            error = dequeue(port, generous).error;
        } else {
            error = GetLastError();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    BOOST_CHECK_EQUAL(error, ERROR_NETNAME_DELETED);
}

BOOST_FIXTURE_TEST_CASE(a_zero_byte_read_waits_for_data_and_leaves_it, tcp_fixture) {
    OVERLAPPED request = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), nullptr, 0, nullptr, &request));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_REQUIRE_EQUAL(send(pair.client, "q", 1, 0), 1);
    completion c = dequeue(port, generous);
    BOOST_CHECK(c.ok && c.bytes == 0 && c.overlapped == &request);
    char buffer[4];
    BOOST_CHECK_EQUAL(recv(pair.server, buffer, sizeof buffer, 0), 1);
}

BOOST_FIXTURE_TEST_CASE(requests_need_an_overlapped_on_a_socket, tcp_fixture) {
    char buffer[4];
    BOOST_CHECK(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOST_CHECK(!WriteFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    require_no_packet(port);
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(udp_requests)

BOOST_FIXTURE_TEST_CASE(a_read_takes_one_datagram, port_fixture) {
    loopback::udp_pair pair;
    bind(pair.second, 5);
    BOOST_REQUIRE_EQUAL(send(pair.first, "one", 3, 0), 3);
    BOOST_REQUIRE_EQUAL(send(pair.first, "two!", 4, 0), 4);
    char buffer[16];
    for (const std::string expected : {"one", "two!"}) {
        OVERLAPPED request = fresh_overlapped();
        BOOL immediate = ReadFile(loopback::as_handle(pair.second), buffer, sizeof buffer, nullptr, &request);
        BOOST_CHECK(immediate || GetLastError() == ERROR_IO_PENDING);
        completion c = dequeue(port, generous);
        BOOST_REQUIRE(c.ok);
        BOOST_CHECK_EQUAL(c.key, 5u);
        BOOST_CHECK_EQUAL(std::string(buffer, c.bytes), expected);
    }
}

BOOST_FIXTURE_TEST_CASE(a_datagram_longer_than_the_buffer_gives_234_with_the_buffer_filled, port_fixture) {
    loopback::udp_pair pair;
    bind(pair.second, 5);
    // Pending when it arrives.
    char buffer[5] = {};
    OVERLAPPED pending = fresh_overlapped();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.second), buffer, 4, nullptr, &pending));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_REQUIRE_EQUAL(send(pair.first, "abcdefgh", 8, 0), 8);
    completion c = dequeue(port, generous);
    BOOST_CHECK(!c.ok && c.overlapped == &pending);
    BOOST_CHECK_EQUAL(c.error, ERROR_MORE_DATA);
    BOOST_CHECK_EQUAL(c.bytes, 4u);
    BOOST_CHECK_EQUAL(std::string(buffer), "abcd");

    // Already there when the read starts: FALSE with 234 at once, and the packet still comes.
    BOOST_REQUIRE_EQUAL(send(pair.first, "ijklmnop", 8, 0), 8);
    char peek;
    BOOST_REQUIRE_EQUAL(recv(pair.second, &peek, 1, MSG_PEEK), SOCKET_ERROR);  // waits for it
    BOOST_REQUIRE_EQUAL(WSAGetLastError(), WSAEMSGSIZE);
    OVERLAPPED immediate = fresh_overlapped();
    BOOST_CHECK(!ReadFile(loopback::as_handle(pair.second), buffer, 4, nullptr, &immediate));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_MORE_DATA);
    completion d = dequeue(port, 0);
    BOOST_CHECK(!d.ok && d.error == ERROR_MORE_DATA && d.bytes == 4 && d.overlapped == &immediate);
    BOOST_CHECK_EQUAL(std::string(buffer), "ijkl");
    require_no_packet(port);
}

// WSARecvFrom takes one datagram as ReadFile does and gives its sender's address with it, when
// it completes at once, later, or with a datagram longer than its buffer.
BOOST_FIXTURE_TEST_CASE(a_read_from_gives_each_datagram_with_its_senders_address, port_fixture) {
    SOCKET receiver = loopback::make_bound_socket(SOCK_DGRAM);
    bind(receiver, 5);
    SOCKET senders[2] = {loopback::make_bound_socket(SOCK_DGRAM), loopback::make_bound_socket(SOCK_DGRAM)};
    const sockaddr_in to = loopback::address(loopback::port_of(receiver));
    const auto send_from = [&](int sender, std::string const& text) {
        BOOST_REQUIRE_EQUAL(sendto(senders[sender], text.data(), static_cast<int>(text.size()), 0,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to),
                            static_cast<int>(text.size()));
    };
    const struct {
        const char* name;
        bool sent_first;  // the datagram waits before the read starts
        int sender;
        std::string datagram;
        int result;   // of the call: 0, or the Winsock error
        DWORD error;  // of the packet
        std::string read;
    } cases[] = {
        {"pending, then sent", false, 0, "later", 997, 0, "later"},
        {"there already", true, 1, "at once", 0, 0, "at once"},
        {"longer than the buffer, there already", true, 0, "0123456789abcdef", WSAEMSGSIZE, ERROR_MORE_DATA,
         "01234567"},
        {"longer than the buffer, pending", false, 1, "fedcba9876543210", 997, ERROR_MORE_DATA, "fedcba98"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            if (c.sent_first) {
                send_from(c.sender, c.datagram);
                char peek;  // waits until it has arrived
                recv(receiver, &peek, 1, MSG_PEEK);
            }
            char buffer[8] = {};
            WSABUF area{sizeof buffer, buffer};
            sockaddr_in from;
            std::memset(&from, 0xee, sizeof from);
            int from_length = sizeof from + 4;
            DWORD received = 12345, flags = 0;
            OVERLAPPED request = fresh_overlapped();
            const int result = WSARecvFrom(receiver, &area, 1, &received, &flags, reinterpret_cast<sockaddr*>(&from),
                                           &from_length, &request, nullptr);
            BOOST_TEST((result == 0 ? 0 : WSAGetLastError()) == c.result);
            if (!c.sent_first) send_from(c.sender, c.datagram);
            completion done = dequeue(port, generous);
            BOOST_REQUIRE(done.overlapped == &request);
            BOOST_TEST(done.error == c.error);
            BOOST_TEST(std::string(buffer, done.bytes) == c.read);
            if (result == 0) BOOST_TEST(received == done.bytes);
            BOOST_TEST(from_length == static_cast<int>(sizeof(sockaddr_in)));
            BOOST_TEST(from.sin_family == AF_INET);
            BOOST_TEST(ntohs(from.sin_port) == loopback::port_of(senders[c.sender]));
            BOOST_TEST(ntohl(from.sin_addr.s_addr) == INADDR_LOOPBACK);
        }
    }
    require_no_packet(port);
    for (SOCKET s : {receiver, senders[0], senders[1]}) closesocket(s);
}

// What WSARecvFrom refuses at once queues nothing and reads nothing: the datagram stays.
BOOST_FIXTURE_TEST_CASE(a_read_from_refuses_what_it_does_not_offer, port_fixture) {
    loopback::udp_pair pair;
    bind(pair.second, 5);
    BOOST_REQUIRE_EQUAL(send(pair.first, "kept", 4, 0), 4);
    char peek;
    recv(pair.second, &peek, 1, MSG_PEEK);
    char buffer[8];
    WSABUF one{sizeof buffer, buffer};
    WSABUF two[2] = {{4, buffer}, {4, buffer + 4}};
    sockaddr_in from;
    const auto routine = [](DWORD, DWORD, OVERLAPPED*, DWORD) {};
    const struct {
        const char* name;
        WSABUF* buffers;
        DWORD count;
        DWORD flags;
        int room;
        bool overlapped;
        LPWSAOVERLAPPED_COMPLETION_ROUTINE routine;
        int error;
    } cases[] = {
        {"no overlapped", &one, 1, 0, sizeof from, false, nullptr, ERROR_INVALID_PARAMETER},
        {"two buffers", two, 2, 0, sizeof from, true, nullptr, WSAEFAULT},
        {"no buffer", nullptr, 1, 0, sizeof from, true, nullptr, WSAEFAULT},
        {"room for 15 address bytes", &one, 1, 0, 15, true, nullptr, WSAEFAULT},
        {"a flag", &one, 1, MSG_PEEK, sizeof from, true, nullptr, WSAEOPNOTSUPP},
        {"a completion routine", &one, 1, 0, sizeof from, true, routine, WSAEOPNOTSUPP},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            OVERLAPPED request = fresh_overlapped();
            int room = c.room;
            DWORD flags = c.flags;
            BOOST_TEST(WSARecvFrom(pair.second, c.buffers, c.count, nullptr, &flags, reinterpret_cast<sockaddr*>(&from),
                                   &room, c.overlapped ? &request : nullptr, c.routine) == SOCKET_ERROR);
            BOOST_TEST(WSAGetLastError() == c.error);
            require_no_packet(port);
        }
    }
    BOOST_TEST(recv(pair.second, buffer, sizeof buffer, 0) == 4);
}

BOOST_FIXTURE_TEST_CASE(a_write_sends_one_datagram, port_fixture) {
    loopback::udp_pair pair;
    bind(pair.first, 6);
    OVERLAPPED request = fresh_overlapped();
    BOOST_REQUIRE(WriteFile(loopback::as_handle(pair.first), "datagram", 8, nullptr, &request));
    completion c = dequeue(port, 0);
    BOOST_CHECK(c.ok && c.bytes == 8 && c.key == 6);
    char buffer[16];
    BOOST_CHECK_EQUAL(recv(pair.second, buffer, sizeof buffer, 0), 8);
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(concurrency)

// Several connections echo through one port while requests are issued from two threads and
// the packets taken on a third; every request completes exactly once and no byte is lost.
BOOST_FIXTURE_TEST_CASE(every_request_completes_exactly_once_under_load, port_fixture) {
    const int connection_count = 4;
    const int messages = 300;
    const DWORD message_size = 1000;
    std::vector<std::unique_ptr<loopback::tcp_pair>> pairs;
    for (int i = 0; i < connection_count; ++i) {
        pairs.emplace_back(new loopback::tcp_pair);
        bind(pairs.back()->server, 100 + i);
    }
    struct read_slot {
        OVERLAPPED request;
        char buffer[4096];
        std::size_t total = 0;
    };
    std::vector<read_slot> reads(connection_count);
    std::vector<std::vector<char>> payload(connection_count, std::vector<char>(message_size));
    for (int i = 0; i < connection_count; ++i)
        for (DWORD k = 0; k < message_size; ++k) payload[i][k] = static_cast<char>(k * (i + 3));
    auto issue_read = [&](int i) {
        reads[i].request = fresh_overlapped();
        BOOL immediate = ReadFile(loopback::as_handle(pairs[i]->server), reads[i].buffer, sizeof reads[i].buffer,
                                  nullptr, &reads[i].request);
        BOOST_REQUIRE(immediate || GetLastError() == ERROR_IO_PENDING);
    };
    for (int i = 0; i < connection_count; ++i) issue_read(i);

    // Writers: blocking sends on the client ends from two threads.
    std::vector<std::thread> writers;
    for (int half = 0; half < 2; ++half) {
        writers.emplace_back([&, half] {
            for (int m = 0; m < messages; ++m)
                for (int i = half; i < connection_count; i += 2)
                    send(pairs[i]->client, payload[i].data(), static_cast<int>(message_size), 0);
        });
    }
    const std::size_t wanted = static_cast<std::size_t>(messages) * message_size;
    int finished = 0;
    while (finished < connection_count) {
        completion c = dequeue(port, generous);
        BOOST_REQUIRE(c.ok);
        const int i = static_cast<int>(c.key - 100);
        BOOST_REQUIRE(c.overlapped == &reads[i].request);
        bool intact = true;
        for (DWORD k = 0; k < c.bytes; ++k)
            intact = intact && reads[i].buffer[k] == payload[i][(reads[i].total + k) % message_size];
        BOOST_REQUIRE(intact);
        reads[i].total += c.bytes;
        if (reads[i].total == wanted)
            ++finished;
        else
            issue_read(i);
    }
    for (std::thread& writer : writers) writer.join();
    require_no_packet(port, 50);
}

// Requests started, cancelled and completed from different threads race with the I/O thread.
BOOST_FIXTURE_TEST_CASE(cancel_and_close_racing_with_completions_lose_nothing, port_fixture) {
    const int rounds = 50;
    for (int round = 0; round < rounds; ++round) {
        loopback::tcp_pair pair;
        bind(pair.server, 9);
        const int count = 8;
        char buffers[count][2];
        OVERLAPPED requests[count];
        int started = 0;
        for (int i = 0; i < count; ++i) {
            requests[i] = fresh_overlapped();
            BOOL immediate = ReadFile(loopback::as_handle(pair.server), buffers[i], 2, nullptr, &requests[i]);
            if (immediate || GetLastError() == ERROR_IO_PENDING) ++started;
        }
        std::thread sender([&] { send(pair.client, "0123456789", 10, 0); });
        if (round % 2 == 0)
            CancelIo(loopback::as_handle(pair.server));
        else {
            closesocket(pair.server);
            pair.server = INVALID_SOCKET;
        }
        sender.join();
        std::vector<int> seen(count, 0);
        for (int i = 0; i < started; ++i) {
            completion c = dequeue(port, generous);
            BOOST_REQUIRE(c.overlapped != nullptr);
            BOOST_REQUIRE(c.ok || c.error == ERROR_OPERATION_ABORTED);
            ++seen[c.overlapped - requests];
        }
        for (int i = 0; i < count; ++i) BOOST_REQUIRE_EQUAL(seen[i], 1);
        require_no_packet(port, round == rounds - 1 ? 100 : 0);
    }
}

BOOST_AUTO_TEST_SUITE_END()
