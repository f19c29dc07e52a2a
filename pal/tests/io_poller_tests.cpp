// Who performs socket requests that have to wait: the thread that waits for them, inside its
// wait, or the I/O thread while no thread waits; and what a request reports when that thread
// cannot be had. The start case must run first: the thread starts once per process, at the
// first request that has to wait.
#include <boost/test/unit_test.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/io_poller.h"
#include "pal/windows.h"
#include "support/completion_packet.h"
#include "support/loopback.h"
#include "support/private_object_folder.h"

using iocp_test::completion;
using iocp_test::dequeue;
using iocp_test::fresh_overlapped;

namespace {

const DWORD generous = 20000;  // ms: "it eventually happens" on a loaded machine

// Gives the pair fixed small socket buffers: the server end sends from 64 KiB, the client end
// takes 64 KiB (the system doubles both). Left to themselves they grow with each transfer (a
// receiver's to many megabytes), until a write meant to outgrow them fits in them whole.
void keep_buffers_small(loopback::tcp_pair& pair) {
    const int size = 64 * 1024;
    BOOST_REQUIRE_EQUAL(
        setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size), 0);
    BOOST_REQUIRE_EQUAL(
        setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size), 0);
}

// A connected TCP pair whose server end is bound to a port with key 2.
struct poller_fixture {
    loopback::winsock_session session;
    loopback::tcp_pair pair;
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);

    poller_fixture() {
        BOOST_REQUIRE(port != nullptr);
        BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(pair.server), port, 2, 0) == port);
    }
    ~poller_fixture() { CloseHandle(port); }

    // A read of the server end that has nothing to read yet, so it has to wait.
    BOOL start_read(char* buffer, DWORD size, OVERLAPPED& overlapped) {
        overlapped = fresh_overlapped();
        SetLastError(0);
        return ReadFile(loopback::as_handle(pair.server), buffer, size, nullptr, &overlapped);
    }

    // A read that has to wait is pending, and completes once a byte comes.
    void require_a_read_that_waits_and_completes() {
        char buffer[16];
        OVERLAPPED overlapped;
        BOOST_REQUIRE(!start_read(buffer, sizeof buffer, overlapped));
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
        BOOST_REQUIRE_EQUAL(send(pair.client, "x", 1, 0), 1);
        completion read = dequeue(port, generous);
        BOOST_REQUIRE(read.ok);
        BOOST_CHECK(read.overlapped == &overlapped);
        BOOST_CHECK_EQUAL(read.bytes, 1u);
        BOOST_CHECK_EQUAL(buffer[0], 'x');
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_request_fails_with_a_resource_error_until_the_thread_can_start, poller_fixture) {
    // The system refuses the thread twice (as pthread_create does at a thread limit).
    pal::fail_io_poller_starts(2, EAGAIN);
    char buffer[16];
    for (int attempt = 0; attempt < 2; ++attempt) {
        BOOST_TEST_CONTEXT("refused start " << attempt + 1) {
            OVERLAPPED overlapped;
            BOOST_CHECK(!start_read(buffer, sizeof buffer, overlapped));
            BOOST_CHECK_EQUAL(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
            BOOST_CHECK_EQUAL(overlapped.Internal, ERROR_NO_SYSTEM_RESOURCES);
            // An immediate failure queues no packet.
            completion none = dequeue(port, 0);
            BOOST_CHECK(none.overlapped == nullptr);
            BOOST_CHECK_EQUAL(none.error, WAIT_TIMEOUT);
        }
    }
    // The third request starts the thread after all.
    require_a_read_that_waits_and_completes();
}

BOOST_FIXTURE_TEST_CASE(a_socket_the_thread_cannot_watch_fails_with_a_resource_error, poller_fixture) {
    // epoll_ctl refuses a watch with ENOSPC at the user's watch limit, ENOMEM without memory.
    const struct {
        int error_number;
        DWORD expected;
    } rows[] = {
        {ENOSPC, ERROR_NO_SYSTEM_RESOURCES},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    };
    char buffer[16];
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT("errno " << row.error_number) {
            pal::fail_io_poller_watches(1, row.error_number);
            OVERLAPPED overlapped;
            BOOST_CHECK(!start_read(buffer, sizeof buffer, overlapped));
            BOOST_CHECK_EQUAL(GetLastError(), row.expected);
            BOOST_CHECK_EQUAL(overlapped.Internal, row.expected);
        }
    }
    // The next read is watched as usual.
    require_a_read_that_waits_and_completes();
}

// A write that sent part of its bytes before the watch failed cannot fail as if it never
// began: it completes through the port with the error and the bytes that went out.
BOOST_FIXTURE_TEST_CASE(a_write_the_thread_cannot_watch_after_sending_part_reports_the_bytes_sent, poller_fixture) {
    keep_buffers_small(pair);
    std::vector<char> data(8 << 20, 'w');  // far more than the socket buffers take
    pal::fail_io_poller_watches(1, ENOSPC);
    OVERLAPPED overlapped = fresh_overlapped();
    SetLastError(0);
    BOOST_REQUIRE(!WriteFile(loopback::as_handle(pair.server), data.data(), static_cast<DWORD>(data.size()), nullptr,
                             &overlapped));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_IO_PENDING);
    completion write = dequeue(port, generous);
    BOOST_REQUIRE(write.overlapped == &overlapped);
    BOOST_CHECK(!write.ok);
    BOOST_CHECK_EQUAL(write.error, ERROR_NO_SYSTEM_RESOURCES);
    BOOST_CHECK_GT(write.bytes, 0u);
    BOOST_CHECK_LT(write.bytes, data.size());
}

namespace {

// Holds the I/O thread for a test: only threads that wait can perform requests meanwhile.
struct io_thread_held {
    io_thread_held() { pal::hold_io_thread(true); }
    ~io_thread_held() { pal::hold_io_thread(false); }
};

// The server end of a connected pair bound to a port; requests carry a manual-reset event.
struct waiting_fixture : poller_fixture {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    waiting_fixture() { BOOST_REQUIRE(event != nullptr); }
    ~waiting_fixture() { CloseHandle(event); }

    OVERLAPPED request() {
        OVERLAPPED o = fresh_overlapped();
        o.hEvent = event;
        return o;
    }
};

// The ways a thread waits for a request: on its event, with or without the message queue,
// or on the port. Each returns once the request's packet is queued; false when it never is.
enum class wait_kind { message_wait, single_object, queued_status };

bool wait_for_packet(waiting_fixture& f, wait_kind kind, DWORD milliseconds, completion& taken) {
    switch (kind) {
    case wait_kind::message_wait:
        if (MsgWaitForMultipleObjectsEx(1, &f.event, milliseconds, QS_ALLINPUT, 0) != WAIT_OBJECT_0) return false;
        taken = dequeue(f.port, 0);
        return taken.overlapped != nullptr;
    case wait_kind::single_object:
        if (WaitForSingleObject(f.event, milliseconds) != WAIT_OBJECT_0) return false;
        taken = dequeue(f.port, 0);
        return taken.overlapped != nullptr;
    case wait_kind::queued_status: taken = dequeue(f.port, milliseconds); return taken.overlapped != nullptr;
    }
    return false;
}

const wait_kind every_wait[] = {wait_kind::message_wait, wait_kind::single_object, wait_kind::queued_status};

}  // namespace

// With the I/O thread held, a request whose socket turns ready completes inside the wait of
// the thread that waits for it: its packet is queued and its event set when the wait returns.
BOOST_FIXTURE_TEST_CASE(a_waiting_thread_performs_the_ready_read_itself, waiting_fixture) {
    for (wait_kind kind : every_wait) {
        BOOST_TEST_CONTEXT("wait " << static_cast<int>(kind)) {
            io_thread_held held;
            BOOST_REQUIRE(ResetEvent(event));
            char buffer[16] = {};
            OVERLAPPED read = request();
            BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read));
            BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
            BOOST_REQUIRE_EQUAL(send(pair.client, "ab", 2, 0), 2);
            completion c{};
            BOOST_REQUIRE(wait_for_packet(*this, kind, generous, c));
            BOOST_CHECK(c.ok && c.overlapped == &read && c.bytes == 2u && c.key == 2u);
            BOOST_CHECK_EQUAL(std::string(buffer, 2), "ab");
            BOOST_CHECK_EQUAL(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
            // Exactly once: nothing more comes, however often the set is served.
            BOOST_CHECK(!wait_for_packet(*this, wait_kind::queued_status, 20, c));
        }
    }
}

// A read that follows a short one may wait for its socket to be reported readable instead of
// trying at once: what the peer sent (or its end of the stream) in between is not stranded, the
// thread that waits performs it, with the I/O thread held.
BOOST_FIXTURE_TEST_CASE(a_read_after_a_short_read_gets_what_came_in_between, waiting_fixture) {
    const struct {
        const char* sent;  // null: the peer shuts its side down instead
        DWORD expected_bytes;
    } rows[] = {{"cd", 2}, {nullptr, 0}};
    for (const auto& row : rows) {
        for (wait_kind kind : every_wait) {
            BOOST_TEST_CONTEXT((row.sent ? row.sent : "end of stream") << ", wait " << static_cast<int>(kind)) {
                loopback::tcp_pair connection;  // the fixture's pair carries no state from a row
                BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(connection.server), port, 2, 0) == port);
                io_thread_held held;
                char buffer[16] = {};
                BOOST_REQUIRE_EQUAL(send(connection.client, "ab", 2, 0), 2);
                OVERLAPPED first = request();
                BOOST_REQUIRE(ResetEvent(event));
                const BOOL at_once =
                    ReadFile(loopback::as_handle(connection.server), buffer, sizeof buffer, nullptr, &first);
                BOOST_REQUIRE(at_once || GetLastError() == ERROR_IO_PENDING);
                completion c{};
                BOOST_REQUIRE(wait_for_packet(*this, kind, generous, c));
                BOOST_REQUIRE(c.ok && c.overlapped == &first && c.bytes == 2u);
                if (row.sent)
                    BOOST_REQUIRE_EQUAL(send(connection.client, row.sent, 2, 0), 2);
                else
                    BOOST_REQUIRE_EQUAL(shutdown(connection.client, SD_SEND), 0);
                OVERLAPPED second = request();
                BOOST_REQUIRE(ResetEvent(event));
                const BOOL second_at_once =
                    ReadFile(loopback::as_handle(connection.server), buffer, sizeof buffer, nullptr, &second);
                BOOST_REQUIRE(second_at_once || GetLastError() == ERROR_IO_PENDING);
                BOOST_REQUIRE(wait_for_packet(*this, kind, generous, c));
                BOOST_CHECK(c.ok && c.overlapped == &second);
                BOOST_CHECK_EQUAL(c.bytes, row.expected_bytes);
                if (row.sent) BOOST_CHECK_EQUAL(std::string(buffer, 2), row.sent);
            }
        }
    }
}

// A zero-byte read, as a connection waits for data, after a recv that took everything there was:
// it waits for its socket to be reported readable and completes with 0 bytes once data or the end
// of the stream is there, leaving the bytes to the recv that follows; a reset connection fails it
// with 64. The waiting thread performs it, with the I/O thread held.
BOOST_FIXTURE_TEST_CASE(a_zero_byte_read_after_a_short_recv_completes_on_data_end_or_reset, waiting_fixture) {
    enum class peer { sends, shuts_down, resets };
    const struct {
        peer action;
        const char* name;
    } rows[] = {{peer::sends, "data"}, {peer::shuts_down, "end of stream"}, {peer::resets, "reset"}};
    for (const auto& row : rows) {
        for (wait_kind kind : every_wait) {
            BOOST_TEST_CONTEXT(row.name << ", wait " << static_cast<int>(kind)) {
                loopback::tcp_pair connection;
                BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(connection.server), port, 2, 0) == port);
                io_thread_held held;
                char buffer[16] = {};
                BOOST_REQUIRE_EQUAL(send(connection.client, "ab", 2, 0), 2);
                BOOST_REQUIRE_EQUAL(recv(connection.server, buffer, sizeof buffer, 0), 2);
                BOOST_REQUIRE(ResetEvent(event));
                OVERLAPPED zero = request();
                const BOOL at_once = ReadFile(loopback::as_handle(connection.server), buffer, 0, nullptr, &zero);
                BOOST_REQUIRE(at_once || GetLastError() == ERROR_IO_PENDING);
                if (row.action == peer::sends) {
                    BOOST_REQUIRE_EQUAL(send(connection.client, "cd", 2, 0), 2);
                } else if (row.action == peer::shuts_down) {
                    BOOST_REQUIRE_EQUAL(shutdown(connection.client, SD_SEND), 0);
                } else {
                    // Closed with a byte it never read: the system resets the connection.
                    BOOST_REQUIRE_EQUAL(send(connection.server, "q", 1, 0), 1);
                    Sleep(5);
                    closesocket(connection.client);
                    connection.client = INVALID_SOCKET;
                }
                completion c{};
                BOOST_REQUIRE(wait_for_packet(*this, kind, generous, c));
                BOOST_REQUIRE(c.overlapped == &zero);
                if (row.action == peer::resets) {
                    BOOST_CHECK(!c.ok);
                    BOOST_CHECK_EQUAL(c.error, ERROR_NETNAME_DELETED);
                    continue;
                }
                BOOST_CHECK(c.ok);
                BOOST_CHECK_EQUAL(c.bytes, 0u);
                const int expected = row.action == peer::sends ? 2 : 0;
                BOOST_CHECK_EQUAL(recv(connection.server, buffer, sizeof buffer, 0), expected);
                if (expected == 2) BOOST_CHECK_EQUAL(std::string(buffer, 2), "cd");
            }
        }
    }
}

// A wait on the port's event beside a named event, which only a poll can tell (another process
// may set it), in one order and then the other: the wait takes place in the port's set, where
// the named event's descriptor stays between waits, and reports the lowest signalled index of
// each order, while sockets served in the same wait set the port's event.
BOOST_FIXTURE_TEST_CASE(a_wait_in_the_ports_set_reports_the_lowest_signalled_index_in_either_order, waiting_fixture) {
    private_object_folder objects("pal-io-poller");
    HANDLE named = CreateEventA(nullptr, TRUE, FALSE, "eventiopoller");
    BOOST_REQUIRE(named != nullptr);
    io_thread_held held;
    char buffer[16];
    // Each row: whether the named event is signalled, whether a socket turns ready, whether the
    // port's event is set already (in memory, behind the named event in the first order), and
    // the index each order reports ([named, port's] and [port's, named]); 258 for none.
    const struct {
        bool named_signalled;
        bool socket_ready;
        bool port_set;
        DWORD named_first;
        DWORD port_first;
    } rows[] = {
        {true, false, false, 0, 1}, {true, true, false, 0, 0},
        {false, true, false, 1, 0}, {false, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {true, false, true, 0, 0},  {false, false, true, 1, 0},
        {true, true, true, 0, 0},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& row : rows) {
            for (bool named_first : {true, false}) {
                BOOST_TEST_CONTEXT("round " << round << ", named " << row.named_signalled << ", socket "
                                            << row.socket_ready << ", port set " << row.port_set << ", named first "
                                            << named_first) {
                    BOOST_REQUIRE(ResetEvent(event));
                    BOOST_REQUIRE(row.named_signalled ? SetEvent(named) : ResetEvent(named));
                    OVERLAPPED read = request();
                    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read));
                    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
                    if (row.socket_ready) {
                        BOOST_REQUIRE_EQUAL(send(pair.client, "r", 1, 0), 1);
                        Sleep(2);  // the byte has reached the server end
                    }
                    if (row.port_set) BOOST_REQUIRE(SetEvent(event));
                    HANDLE handles[2] = {named_first ? named : event, named_first ? event : named};
                    const DWORD expected = named_first ? row.named_first : row.port_first;
                    BOOST_CHECK_EQUAL(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + expected);
                    if (!row.socket_ready) {
                        BOOST_REQUIRE(CancelIo(loopback::as_handle(pair.server)));
                    } else {
                        BOOST_CHECK_EQUAL(WaitForSingleObject(event, generous), WAIT_OBJECT_0);
                    }
                    completion c = dequeue(port, generous);
                    BOOST_CHECK(c.overlapped == &read);
                    BOOST_CHECK(row.socket_ready ? c.ok && c.bytes == 1u : c.error == ERROR_OPERATION_ABORTED);
                }
            }
        }
    }
    CloseHandle(named);
}

// A write larger than the socket buffers, to a peer that reads only once the writer waits:
// with the I/O thread held, the waiting thread moves every byte and completes it once.
BOOST_FIXTURE_TEST_CASE(a_waiting_thread_finishes_a_huge_write_to_a_slow_peer, waiting_fixture) {
    for (wait_kind kind : every_wait) {
        BOOST_TEST_CONTEXT("wait " << static_cast<int>(kind)) {
            loopback::tcp_pair connection;  // a row's transfer leaves no grown buffers to the next
            keep_buffers_small(connection);
            BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(connection.server), port, 2, 0) == port);
            io_thread_held held;
            BOOST_REQUIRE(ResetEvent(event));
            std::vector<char> data(8 << 20);
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
            OVERLAPPED write = request();
            BOOST_REQUIRE(!WriteFile(loopback::as_handle(connection.server), data.data(),
                                     static_cast<DWORD>(data.size()), nullptr, &write));
            BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
            completion c{};
            BOOST_CHECK(!wait_for_packet(*this, kind, 20, c));  // the peer reads nothing yet
            std::vector<char> received;
            std::thread reader([&] {
                char chunk[65536];
                while (received.size() < data.size()) {
                    const int got = recv(connection.client, chunk, sizeof chunk, 0);
                    if (got <= 0) break;
                    received.insert(received.end(), chunk, chunk + got);
                }
            });
            const bool completed = wait_for_packet(*this, kind, generous, c);
            reader.join();
            BOOST_REQUIRE(completed);
            BOOST_CHECK(c.ok && c.overlapped == &write && c.bytes == data.size());
            BOOST_CHECK(received == data);
            BOOST_CHECK(!wait_for_packet(*this, wait_kind::queued_status, 20, c));
        }
    }
}

// Cancelling or closing completes pending requests with 995 once, with the I/O thread held
// and data arriving after: a later wait that serves the set finds nothing more to complete.
BOOST_FIXTURE_TEST_CASE(cancel_and_close_complete_pending_requests_once_with_995, waiting_fixture) {
    for (bool close : {false, true}) {
        BOOST_TEST_CONTEXT((close ? "close" : "cancel")) {
            loopback::tcp_pair own;
            BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(own.server), port, 7, 0) == port);
            io_thread_held held;
            char buffers[3][4];
            OVERLAPPED reads[3] = {request(), request(), request()};
            for (int i = 0; i < 3; ++i) {
                BOOST_REQUIRE(!ReadFile(loopback::as_handle(own.server), buffers[i], 4, nullptr, &reads[i]));
                BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
            }
            if (close) {
                BOOST_REQUIRE_EQUAL(closesocket(own.server), 0);
                own.server = INVALID_SOCKET;
            } else {
                BOOST_REQUIRE(CancelIo(loopback::as_handle(own.server)));
            }
            BOOST_REQUIRE_EQUAL(send(own.client, "late", 4, 0), 4);
            for (int i = 0; i < 3; ++i) {
                completion c{};
                BOOST_REQUIRE(wait_for_packet(*this, wait_kind::message_wait, generous, c));
                BOOST_CHECK(!c.ok && c.error == ERROR_OPERATION_ABORTED && c.overlapped == &reads[i]);
            }
            completion none{};
            BOOST_CHECK(!wait_for_packet(*this, wait_kind::queued_status, 20, none));
        }
    }
}

// While no thread waits (the loop runs a long task), the I/O thread completes the request.
BOOST_FIXTURE_TEST_CASE(a_request_completes_while_no_thread_waits, waiting_fixture) {
    char buffer[16];
    OVERLAPPED read = request();
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read));
    BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    BOOST_REQUIRE_EQUAL(send(pair.client, "x", 1, 0), 1);
    completion c{};
    for (int slept = 0; slept < int(generous) && c.overlapped == nullptr; ++slept) {
        c = dequeue(port, 0);  // takes what is queued, serves nothing
        if (c.overlapped == nullptr) Sleep(1);
    }
    BOOST_REQUIRE(c.overlapped == &read);
    BOOST_CHECK(c.ok && c.bytes == 1u);
}

namespace {

// Reads pending on the server ends of several pairs bound to one port, each with the port's
// manual-reset event.
struct many_pairs_fixture {
    loopback::winsock_session session;
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::unique_ptr<loopback::tcp_pair>> pairs;
    std::vector<OVERLAPPED> reads;
    std::vector<std::array<char, 8>> buffers;

    explicit many_pairs_fixture(std::size_t count) : reads(count), buffers(count) {
        BOOST_REQUIRE(port != nullptr && event != nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            pairs.push_back(std::make_unique<loopback::tcp_pair>());
            BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(pairs[i]->server), port, 10 + i, 0) == port);
        }
    }
    ~many_pairs_fixture() {
        pairs.clear();
        CloseHandle(event);
        CloseHandle(port);
    }

    void start_read(std::size_t i) {
        reads[i] = fresh_overlapped();
        reads[i].hEvent = event;
        BOOST_REQUIRE(!ReadFile(loopback::as_handle(pairs[i]->server), buffers[i].data(), 8, nullptr, &reads[i]));
        BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
    }
};

// Waits as a loop does: on the port's event with the message queue, then takes what is queued.
completion loop_wait(HANDLE port, HANDLE event, DWORD milliseconds) {
    completion none{};
    const DWORD waited = MsgWaitForMultipleObjectsEx(1, &event, milliseconds, QS_ALLINPUT, 0);
    if (waited != WAIT_OBJECT_0) return none;
    ResetEvent(event);
    return dequeue(port, 0);
}

// Takes a packet without waiting on anything, as a loop busy with a long task would at its end:
// only the I/O thread can have performed it. Null overlapped when none comes in time.
completion poll_without_waiting(HANDLE port, DWORD milliseconds) {
    completion c{};
    for (DWORD slept = 0; slept < milliseconds && c.overlapped == nullptr; ++slept) {
        c = dequeue(port, 0);
        if (c.overlapped == nullptr) Sleep(1);
    }
    return c;
}

}  // namespace

// Sockets closed by another thread while the waiting thread handles their readiness: each read
// completes exactly once (with its byte or with 995), and a closed socket's object outlives every
// batch that may name it (AddressSanitizer sees any late use).
BOOST_AUTO_TEST_CASE(sockets_closed_while_their_readiness_is_handled_complete_once) {
    const std::size_t count = 8;
    for (int round = 0; round < 60; ++round) {
        many_pairs_fixture f(count);
        for (std::size_t i = 0; i < count; ++i) f.start_read(i);
        std::thread closer([&] {
            for (std::size_t i = 0; i < count; ++i) send(f.pairs[i]->client, "y", 1, 0);
            for (std::size_t i = count; i-- > 0;) {
                if ((i + round) % 2 == 0) {
                    closesocket(f.pairs[i]->server);
                    f.pairs[i]->server = INVALID_SOCKET;
                }
            }
        });
        std::vector<int> completions(count, 0);
        std::size_t taken = 0;
        while (taken < count) {
            completion c = dequeue(f.port, generous);
            BOOST_REQUIRE(c.overlapped != nullptr);
            const std::size_t i = static_cast<std::size_t>(c.overlapped - f.reads.data());
            BOOST_REQUIRE_LT(i, count);
            BOOST_CHECK(c.ok ? c.bytes == 1u : c.error == ERROR_OPERATION_ABORTED);
            ++completions[i];
            ++taken;
        }
        closer.join();
        BOOST_CHECK(!dequeue(f.port, 10).overlapped);
        for (std::size_t i = 0; i < count; ++i) BOOST_CHECK_EQUAL(completions[i], 1);
    }
}

// More sockets ready than one look at the set takes, and then a named event signalled: the wait
// on [named event, port's event] still reports the named event first, though the set's batch
// was full of sockets.
BOOST_AUTO_TEST_CASE(a_full_batch_of_ready_sockets_hides_no_signalled_object) {
    private_object_folder objects("pal-io-poller-batch");
    const std::size_t count = 40;
    many_pairs_fixture f(count);
    HANDLE named = CreateEventA(nullptr, TRUE, FALSE, "eventbatch");
    BOOST_REQUIRE(named != nullptr);
    {
        io_thread_held held;
        for (std::size_t i = 0; i < count; ++i) f.start_read(i);
        for (std::size_t i = 0; i < count; ++i) BOOST_REQUIRE_EQUAL(send(f.pairs[i]->client, "n", 1, 0), 1);
        Sleep(5);  // the bytes have reached the server ends
        BOOST_REQUIRE(SetEvent(named));
        HANDLE handles[2] = {named, f.event};
        BOOST_CHECK_EQUAL(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
        BOOST_CHECK_EQUAL(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
        BOOST_REQUIRE(ResetEvent(named));
        std::size_t taken = 0;
        while (taken < count) {
            BOOST_REQUIRE_EQUAL(WaitForMultipleObjects(2, handles, FALSE, generous), WAIT_OBJECT_0 + 1);
            BOOST_REQUIRE(ResetEvent(f.event));
            while (dequeue(f.port, 0).overlapped != nullptr) ++taken;
        }
    }
    CloseHandle(named);
}

// A read cancelled while its socket is ready (the byte is there, nobody has served the set yet)
// completes once with 995; the byte stays for the next read.
BOOST_FIXTURE_TEST_CASE(a_read_cancelled_while_its_socket_is_ready_completes_once_with_995, waiting_fixture) {
    for (wait_kind kind : every_wait) {
        BOOST_TEST_CONTEXT("wait " << static_cast<int>(kind)) {
            io_thread_held held;
            BOOST_REQUIRE(ResetEvent(event));
            char buffer[4] = {};
            OVERLAPPED read = request();
            BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read));
            BOOST_REQUIRE_EQUAL(send(pair.client, "z", 1, 0), 1);
            Sleep(5);  // the byte has reached the server end
            BOOST_REQUIRE(CancelIo(loopback::as_handle(pair.server)));
            completion c{};
            BOOST_REQUIRE(wait_for_packet(*this, kind, generous, c));
            BOOST_CHECK(!c.ok && c.error == ERROR_OPERATION_ABORTED && c.overlapped == &read);
            BOOST_REQUIRE(ResetEvent(event));
            BOOST_CHECK(!wait_for_packet(*this, wait_kind::queued_status, 20, c));
            OVERLAPPED next = request();
            const BOOL at_once = ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &next);
            BOOST_REQUIRE(at_once || GetLastError() == ERROR_IO_PENDING);
            BOOST_REQUIRE(wait_for_packet(*this, kind, generous, c));
            BOOST_CHECK(c.ok && c.overlapped == &next && c.bytes == 1u && buffer[0] == 'z');
        }
    }
}

// A port waited on and then not: once its waiter stops waiting (a long task, or a waiter that
// rested in its wait long enough for the I/O thread to stop looking), the I/O thread performs the
// port's requests; when the waiter is back, it performs them again. Rounds alternate, so the
// sockets move between the waiter and the I/O thread; every read completes once, in order.
BOOST_FIXTURE_TEST_CASE(a_port_waited_on_and_then_not_is_served_by_the_io_thread, waiting_fixture) {
    char buffer[16];
    for (int round = 0; round < 12; ++round) {
        BOOST_TEST_CONTEXT("round " << round) {
            if (round % 4 == 1) {
                // Rests in its wait until the I/O thread stops looking, then leaves for a task.
                HANDLE quiet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                HANDLE both[2] = {quiet, event};
                BOOST_REQUIRE(ResetEvent(event));
                BOOST_CHECK_EQUAL(MsgWaitForMultipleObjectsEx(2, both, 250, 0, 0), WAIT_TIMEOUT);
                CloseHandle(quiet);
            }
            OVERLAPPED read = request();
            BOOST_REQUIRE(ResetEvent(event));
            BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &read));
            BOOST_REQUIRE_EQUAL(GetLastError(), ERROR_IO_PENDING);
            const char sent = static_cast<char>('a' + round);
            BOOST_REQUIRE_EQUAL(send(pair.client, &sent, 1, 0), 1);
            completion c = round % 2 == 0 ? loop_wait(port, event, generous) : poll_without_waiting(port, generous);
            BOOST_REQUIRE(c.overlapped == &read);
            BOOST_CHECK(c.ok && c.bytes == 1u && buffer[0] == sent);
            BOOST_CHECK(!dequeue(port, 0).overlapped);
        }
    }
}

// A socket that had requests before it was bound to a port is served by the I/O thread, and by
// the port's waiter once bound.
BOOST_AUTO_TEST_CASE(a_socket_moves_from_the_io_thread_to_its_port_when_bound) {
    loopback::winsock_session session;
    loopback::tcp_pair pair;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[8];
    OVERLAPPED unbound = fresh_overlapped();
    unbound.hEvent = event;
    BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &unbound));
    BOOST_REQUIRE_EQUAL(send(pair.client, "u", 1, 0), 1);
    BOOST_REQUIRE_EQUAL(WaitForSingleObject(event, generous), WAIT_OBJECT_0);
    BOOST_CHECK(unbound.Internal == 0 && unbound.InternalHigh == 1u && buffer[0] == 'u');
    HANDLE port = CreateIoCompletionPort(loopback::as_handle(pair.server), nullptr, 3, 0);
    BOOST_REQUIRE(port != nullptr);
    {
        io_thread_held held;
        BOOST_REQUIRE(ResetEvent(event));
        OVERLAPPED bound = fresh_overlapped();
        bound.hEvent = event;
        BOOST_REQUIRE(!ReadFile(loopback::as_handle(pair.server), buffer, sizeof buffer, nullptr, &bound));
        BOOST_REQUIRE_EQUAL(send(pair.client, "v", 1, 0), 1);
        completion c = loop_wait(port, event, generous);
        BOOST_REQUIRE(c.overlapped == &bound);
        BOOST_CHECK(c.ok && c.bytes == 1u && c.key == 3u && buffer[0] == 'v');
    }
    CloseHandle(port);
    CloseHandle(event);
}

// Peers that connect and close at once: every accept and the read that
// follows it complete exactly once, in the waiting thread, and nothing hangs.
BOOST_AUTO_TEST_CASE(peers_that_connect_and_close_at_once_complete_every_request_once) {
    loopback::winsock_session session;
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    SOCKET listener = loopback::make_listener();
    BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(listener), port, 1, 0) == port);
    const int peers = 40;
    struct accepted {
        SOCKET socket;
        OVERLAPPED accept;
        OVERLAPPED read;
        char addresses[2 * (sizeof(sockaddr_in) + 16)];
        char byte;
    };
    std::vector<accepted> slots(peers);
    for (accepted& slot : slots) {
        slot.socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        BOOST_REQUIRE(slot.socket != INVALID_SOCKET);
        BOOST_REQUIRE(CreateIoCompletionPort(loopback::as_handle(slot.socket), port, 2, 0) == port);
        slot.accept = fresh_overlapped();
        DWORD received = 0;
        const BOOL at_once = AcceptEx(listener, slot.socket, slot.addresses, 0, sizeof(sockaddr_in) + 16,
                                      sizeof(sockaddr_in) + 16, &received, &slot.accept);
        BOOST_REQUIRE(at_once || WSAGetLastError() == ERROR_IO_PENDING);
    }
    const sockaddr_in target = loopback::address(loopback::port_of(listener));
    std::atomic<int> failed_connects{0};
    std::thread clients([&] {
        // No test assertion here: the test framework's checks belong to the main thread.
        for (int i = 0; i < peers; ++i) {
            SOCKET client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
            if (client == INVALID_SOCKET) {
                ++failed_connects;
                continue;
            }
            if (connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
                ++failed_connects;
            else if (i % 2 == 0)
                send(client, "w", 1, 0);
            closesocket(client);
        }
    });
    int accepts = 0, reads = 0;
    while (accepts + reads < 2 * peers) {
        completion c = dequeue(port, generous);
        BOOST_REQUIRE(c.overlapped != nullptr);
        accepted* slot = nullptr;
        for (accepted& s : slots)
            if (c.overlapped == &s.accept || c.overlapped == &s.read) slot = &s;
        BOOST_REQUIRE(slot != nullptr);
        if (c.overlapped == &slot->accept) {
            BOOST_REQUIRE(c.ok);
            ++accepts;
            slot->read = fresh_overlapped();
            const BOOL at_once = ReadFile(loopback::as_handle(slot->socket), &slot->byte, 1, nullptr, &slot->read);
            if (!at_once && GetLastError() != ERROR_IO_PENDING) ++reads;  // failed at once: no packet
        } else {
            // The byte some peers sent, or the end of the stream.
            BOOST_CHECK(c.ok && c.bytes <= 1u);
            ++reads;
        }
    }
    clients.join();
    BOOST_CHECK_EQUAL(failed_connects.load(), 0);
    BOOST_CHECK(!dequeue(port, 10).overlapped);
    for (accepted& slot : slots) closesocket(slot.socket);
    closesocket(listener);
    CloseHandle(port);
}
