// A quellmar run and its tickertalk peers seen from outside: the memory that closed connections
// give back, however they closed, and the bound of a peer that ended its stream and then takes
// its replies slowly or not at all. Every run tries the event server's fixed port 6300, so these
// tests hold the fixed-port lock.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"
#include "soul/protocol/plaintalk_field.hpp"
#include "support/closing_requester.hpp"
#include "support/descriptor_count.h"
#include "support/descriptor_room.hpp"
#include "support/freed_memory_returned.hpp"
#include "support/reset_burst.hpp"

using namespace quellmar_test;

namespace {

typedef std::chrono::steady_clock clock_type;

using std::chrono::milliseconds;
using std::chrono::seconds;

double seconds_between(clock_type::time_point from, clock_type::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A registered quellmar serving tickertalk on a port of its own, with room for many clients.
struct serving_fixture : quellmar_fixture {
    descriptor_room room;
    std::unique_ptr<child_process> program;
    int port = 0;

    ~serving_fixture() {
        if (program) program->stop(SIGTERM, seconds(60));
    }

    // Starts the run and waits for its first answer; then what it holds has settled.
    void start_serving() {
        BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
        port = free_port();
        program = start({"--port", std::to_string(port)});
        std::unique_ptr<tcp_test_client> first = connect_when_open(*program, port);
        BOOST_TEST_REQUIRE((first != nullptr), program->err());
        BOOST_TEST_REQUIRE(ask(*first, "a", "ListTickers") == "ok");
        first.reset();
        std::this_thread::sleep_for(seconds(1));
    }

    long resident_kib() const { return reset_burst::resident_kib(program->pid()); }

    // Waits until the run holds no more descriptors than `count`: it has taken every close.
    // False when it does not within the time.
    bool descriptors_back_to(int count, seconds patience = seconds(60)) const {
        const auto deadline = clock_type::now() + patience;
        while (descriptors_of(program->pid()) > count) {
            if (clock_type::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return true;
    }
};

// The resident memory a run may hold a while after its clients closed: what it held before them,
// and half of that again.
long within_bound(long before) {
    return before + before / 2;
}

// How long after the run took its clients' closes their memory must be back.
const seconds settle_time(4);

}  // namespace

// 10,000 connections open together, a third closed in the middle of a line (the bound on an
// unfinished line has started for them), a third after their answer, a third at once. Seen from
// outside, the memory they took is back 4 s after the run took their closes.
BOOST_FIXTURE_TEST_CASE(ten_thousand_connections_closed_mid_line_or_otherwise_give_their_memory_back, serving_fixture) {
    const int count = 10000;
    BOOST_TEST_REQUIRE(room.allows(count + 200), "the hard descriptor limit is below " << count + 200);
    freed_memory_returned returning;
    start_serving();
    const long before = resident_kib();
    const int descriptors_before = descriptors_of(program->pid());
    BOOST_REQUIRE_GT(before, 0);

    enum class way { mid_line, after_answer, at_once };
    const way ways[] = {way::mid_line, way::after_answer, way::at_once};
    std::vector<int> clients;
    // In batches: each batch's answers read before the next connects, so the run keeps up.
    const int batch = 500;
    for (int first = 0; first < count; first += batch) {
        for (int i = first; i < first + batch; ++i) {
            const int fd = reset_burst::connect_to(port);
            BOOST_REQUIRE_MESSAGE(fd >= 0, "client " << i << " could not connect");
            clients.push_back(fd);
            const way how = ways[i % 3];
            if (how != way::at_once)
                BOOST_REQUIRE(reset_burst::send_now(fd, how == way::mid_line ? "1 ListTick" : "1 ListTickers\r\n"));
        }
        for (int i = first; i < first + batch; ++i) {
            if (ways[i % 3] != way::after_answer) continue;
            std::string answer;
            const auto deadline = clock_type::now() + seconds(30);
            while (answer.size() < 6 && clock_type::now() < deadline) {
                char bytes[16];
                const ssize_t n = ::recv(clients[i], bytes, sizeof bytes, 0);
                if (n <= 0) break;
                answer.append(bytes, static_cast<std::size_t>(n));
            }
            BOOST_REQUIRE_EQUAL(answer, "1 ok\r\n");
        }
    }
    // The last unfinished lines are read too.
    std::this_thread::sleep_for(milliseconds(500));
    const long peak = resident_kib();

    const auto closing = clock_type::now();
    for (int fd : clients) ::close(fd);
    BOOST_REQUIRE(descriptors_back_to(descriptors_before));
    const auto closed = clock_type::now();
    std::this_thread::sleep_for(settle_time);
    const long after = resident_kib();
    BOOST_TEST_MESSAGE("resident memory: before "
                       << before << " KiB, with " << count << " connections " << peak << " KiB, " << settle_time.count()
                       << " s after the run took their closes (" << seconds_between(closing, closed)
                       << " s after they closed) " << after << " KiB");
    BOOST_TEST(peak > within_bound(before));
    BOOST_TEST(after <= within_bound(before));
}

// One client that opens, sends part of a request and closes, over and over as fast as it can,
// for 20 s: the memory of every connection is back a few seconds after the run took the last
// close, as after one close.
BOOST_FIXTURE_TEST_CASE(a_churn_of_connections_closed_mid_line_gives_its_memory_back, serving_fixture) {
    freed_memory_returned returning;
    start_serving();
    const long before = resident_kib();
    const int descriptors_before = descriptors_of(program->pid());
    BOOST_REQUIRE_GT(before, 0);

    long peak = before;
    int connections = 0;
    const auto churn_start = clock_type::now();
    while (clock_type::now() - churn_start < seconds(20)) {
        // A connect refused for want of a local port is tried again.
        const int fd = reset_burst::connect_to(port);
        if (fd < 0) continue;
        reset_burst::send_now(fd, "1 ListTick");
        ::close(fd);
        if (++connections % 5000 == 0) peak = std::max(peak, resident_kib());
    }
    BOOST_REQUIRE(descriptors_back_to(descriptors_before));
    std::this_thread::sleep_for(settle_time);
    const long after = resident_kib();
    BOOST_TEST_MESSAGE("resident memory: before "
                       << before << " KiB, during " << connections << " connections in 20 s up to " << peak << " KiB, "
                       << settle_time.count() << " s after the run took the last close " << after << " KiB");
    BOOST_TEST(connections > 10000);
    BOOST_TEST(after <= within_bound(before));
}

// Two peers send requests whose replies make 16 MiB together with their close. One takes 10 KB a
// second: the system's buffers took megabytes of the replies at once and its writes complete
// rarely, but it keeps taking bytes, so it is not reset for as long as it reads (90 s here). The
// other reads nothing: it is reset once it has taken nothing for 60 s, counted from its close at
// the earliest (what its own system took at once counts as taken), and the log says the bytes
// still waiting, the run's and its socket's.
BOOST_FIXTURE_TEST_CASE(a_slow_reader_after_its_close_is_kept_and_one_that_takes_nothing_is_reset, serving_fixture) {
    const double bound = 60;
    start_serving();
    tcp_test_client setup(port);
    const std::string group =
        "<group name=\"big\"><element key=\"k\"><design>crawl</design><value label=\"body\" "
        "attribute=\"text\">" +
        std::string(std::size_t{4} << 20, 'x') + "</value><log_msg>m</log_msg></element></group>";
    BOOST_REQUIRE_EQUAL(ask(setup, "s", "on_ticker news AddGroupAfterCurrent " + soul::plaintalk_counted(group)),
                        "ok {22}Created ticker: 'news' ok");
    // "r " + the reply's fields + CR LF for each of four requests.
    const std::size_t reply =
        std::string("r ").size() + ask(setup, "s", "on_ticker news GetGroupsWithContent").size() + 2;
    const std::size_t total = 4 * reply;
    BOOST_REQUIRE_GT(total, std::size_t{16} << 20);
    std::string requests;
    for (int i = 0; i < 4; ++i) requests += "r on_ticker news GetGroupsWithContent\r\n";

    closing_requester slow(port, requests);
    closing_requester idle(port, requests);
    bool reset_seen = false;
    std::thread idle_side([&] { reset_seen = idle.await_reset(seconds(static_cast<int>(bound) + 40)); });
    slow.read_at(10 * 1000, seconds(90));
    idle_side.join();
    idle.read_rest(seconds(10));

    const std::string log = log_text();
    const std::string reset_line =
        "The peer ended its stream and has taken none of its replies for 60000 ms; "
        "resetting this connection, which holds ";
    const std::size_t line_at = log.find(reset_line);
    const long long left = line_at == std::string::npos ? -1 : std::atoll(log.c_str() + line_at + reset_line.size());
    BOOST_TEST_MESSAGE(
        "replies of " << total << " bytes; the 10 KB/s reader got " << slow.received << " bytes in 90 s, " << slow.end
                      << "; the reader of none " << (reset_seen ? "was reset" : "saw no reset") << " "
                      << seconds_between(idle.closed_sending, idle.ended) << " s after its close and "
                      << seconds_between(idle.arrived_by, idle.ended) << " s after its system last took bytes, got "
                      << idle.received << " bytes; the log counts " << left << " bytes left");
    BOOST_TEST(slow.end == stream_end::open);
    BOOST_TEST(slow.received >= 800u * 1000);
    BOOST_TEST(slow.received < total);

    BOOST_TEST(reset_seen);
    BOOST_TEST(idle.end == stream_end::reset);
    // Not before the bound from its close; not long after the bound from the last bytes taken.
    BOOST_TEST(seconds_between(idle.closed_sending, idle.ended) >= bound);
    BOOST_TEST(seconds_between(idle.arrived_by, idle.ended) < bound + 15);
    // What it got and what the log counts make the replies: the log counts all its system had not
    // taken, in the run's output and in the send buffer.
    BOOST_REQUIRE_GE(left, 0);
    BOOST_TEST(idle.received + static_cast<std::size_t>(left) == total);
    BOOST_TEST(log.find(reset_line) == log.rfind(reset_line));
}
