// The I/O thread that finishes socket requests in the background, and what a request reports
// when that thread cannot be had. The start case must run first: the thread starts once per
// process, at the first request that has to wait.
#include <boost/test/unit_test.hpp>

#include <cerrno>

#include "io_poller.h"
#include "pal/windows.h"
#include "support/completion_packet.h"
#include "support/loopback.h"

using iocp_test::completion;
using iocp_test::dequeue;
using iocp_test::fresh_overlapped;

namespace {

const DWORD generous = 20000;  // ms: "it eventually happens" on a loaded machine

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
