#include <boost/test/unit_test.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/descriptor_room.hpp"
#include "support/freed_memory_returned.hpp"
#include "support/reset_burst.hpp"
#include "support/tcp_test_client.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

long long milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

// The line answering server in a process of its own, with the partial line bound and the soft
// descriptor limit given (0: its defaults), and the port it serves.
struct serving_process {
    serving_process(unsigned long partial_line_bound, unsigned descriptor_limit)
        : out_path(temporary_path("out")),
          err_path(temporary_path("err")),
          program(LINE_ANSWER_SERVER, {std::to_string(partial_line_bound), std::to_string(descriptor_limit)}, out_path,
                  err_path) {
        const auto start = clock_type::now();
        while (port == 0 && milliseconds_since(start) < 10000) {
            port = std::atoi(program.out().c_str());
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        BOOST_REQUIRE_MESSAGE(port != 0, "the server did not start: " << program.err());
    }
    ~serving_process() {
        program.kill_now();
        ::unlink(out_path.c_str());
        ::unlink(err_path.c_str());
    }

    // The resident memory of the process, in KiB, as the system counts it.
    long resident_kib() const { return reset_burst::resident_kib(program.pid()); }
    // Lines of the server's log that contain the text.
    int log_lines_with(std::string const& text) const {
        std::istringstream log(program.err());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    static std::string temporary_path(std::string const& kind) {
        return "/tmp/soul_serving_process_" + std::to_string(::getpid()) + "_" + kind;
    }

    std::string out_path;
    std::string err_path;
    child_process program;
    int port = 0;
};

using reset_burst::closed_by_peer;
using reset_burst::connect_to;
using reset_burst::send_now;

}  // namespace

// 1,100 peers each send a partial line and then a byte now and then to a server limited to 1,024
// descriptors. The listener closes the peers it has no descriptor for at once; the others are
// held for the partial line bound and not a moment less (their bytes are no progress), then
// closed, each with one line in the log; a client that tries again meanwhile is answered once
// they are gone.
BOOST_AUTO_TEST_CASE(slow_partial_lines_at_the_descriptor_limit_shut_no_client_out_for_longer_than_the_bound) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour sanitizer checks each type the first time it meets it through a pipe
    // of its own: in a server out of descriptors the pipe fails, and it reports a sound object as
    // one of no type ("invalid vptr") and ends the server. The plain build runs this case.
    BOOST_TEST_MESSAGE("skipped under the sanitizers: they cannot run without descriptors");
    return;
#endif
    descriptor_room room;
    const unsigned slow_count = 1100;
    BOOST_REQUIRE(room.allows(slow_count + 100));
    const long long bound = 2000;
    serving_process server(bound, 1024);

    struct slow_peer {
        int fd;
        clock_type::time_point connected;
        long long closed_after;  // milliseconds from its connect; -1 while open
    };
    std::vector<slow_peer> slow;
    for (unsigned i = 0; i < slow_count; ++i) {
        const int fd = connect_to(server.port);
        BOOST_REQUIRE_MESSAGE(fd >= 0, "slow peer " << i << " could not connect");
        slow.push_back({fd, clock_type::now(), -1});
        BOOST_REQUIRE(send_now(fd, "GET partial"));
    }

    const auto attack = clock_type::now();
    reset_burst::persistent_asker newcomer(server.port, "hello\n", "ok hello\n");
    long long answered_after = -1;
    auto last_trickle = attack;
    while (milliseconds_since(attack) < bound + 5000) {
        // A byte every half second on every slow peer still open.
        if (clock_type::now() - last_trickle >= std::chrono::milliseconds(500)) {
            last_trickle = clock_type::now();
            for (slow_peer& peer : slow)
                if (peer.closed_after < 0) send_now(peer.fd, "x");
        }
        bool all_closed = true;
        for (slow_peer& peer : slow) {
            if (peer.closed_after < 0 && closed_by_peer(peer.fd))
                peer.closed_after = milliseconds_since(peer.connected);
            all_closed = all_closed && peer.closed_after >= 0;
        }
        // The new client: tries again whenever it was closed unanswered.
        if (answered_after < 0 && newcomer.answered()) answered_after = milliseconds_since(attack);
        if (all_closed && answered_after >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long long elapsed = milliseconds_since(attack);

    // Closed at once (no descriptor for them: well within half the bound), held for the bound, or
    // closed too early.
    unsigned shed = 0, held = 0, early = 0, open = 0;
    for (slow_peer const& peer : slow) {
        if (peer.closed_after < 0)
            ++open;
        else if (peer.closed_after < bound / 2)
            ++shed;
        else if (peer.closed_after < bound)
            ++early;
        else
            ++held;
        ::close(peer.fd);
    }
    BOOST_TEST_MESSAGE("closed at once " << shed << ", held " << held << ", answered after " << answered_after
                                         << " ms");
    BOOST_CHECK_EQUAL(open, 0u);
    BOOST_CHECK_EQUAL(early, 0u);
    BOOST_CHECK_GE(shed, slow_count - 1024);
    BOOST_CHECK_GE(held, 900u);
    BOOST_CHECK(answered_after >= 0 && answered_after <= bound + 2000);
    // One line per connection closed for its partial line; one line a second at most of those
    // closed unserved.
    BOOST_CHECK_EQUAL(server.log_lines_with("No complete line within 2000 ms"), static_cast<int>(held));
    const int shed_lines = server.log_lines_with("Out of descriptors:");
    BOOST_CHECK_GE(shed_lines, 1);
    BOOST_CHECK_LE(shed_lines, elapsed / 1000 + 1);
}

// 10,000 connections open together and close, in every way a peer closes: after their answer,
// at once, in the middle of a line. What they took goes back to the system: seen from outside,
// the server's resident memory comes back within 1.5 times its figure before, within 3 s, and the
// server called the C library to return it.
BOOST_AUTO_TEST_CASE(memory_of_closed_connections_goes_back_to_the_system) {
    const unsigned count = 10000;
    descriptor_room room;
    if (!room.allows(count + 200)) {
        BOOST_TEST_MESSAGE("skipped: the hard descriptor limit is below " << count + 200);
        return;
    }
    freed_memory_returned returning;
    serving_process server(0, count + 200);
    {
        tcp_test_client warm_up(server.port);
        warm_up.say("hello\n");
        BOOST_REQUIRE_EQUAL(warm_up.next_line(std::chrono::seconds(10)), "ok hello");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = server.resident_kib();
    BOOST_REQUIRE_GT(before, 0);

    enum class way { after_answer, at_once, mid_line };
    const way ways[] = {way::after_answer, way::at_once, way::mid_line, way::after_answer};
    std::vector<int> clients;
    for (unsigned i = 0; i < count; ++i) {
        const int fd = connect_to(server.port);
        BOOST_REQUIRE_MESSAGE(fd >= 0, "client " << i << " could not connect");
        clients.push_back(fd);
        const way how = ways[i % 4];
        if (how != way::at_once)
            BOOST_REQUIRE(send_now(fd, how == way::mid_line ? "half a li" : "request " + std::to_string(i) + "\n"));
    }
    // Every answer read: the server has served them all, and holds every connection.
    for (unsigned i = 0; i < count; ++i) {
        if (ways[i % 4] != way::after_answer) continue;
        const std::string expected = "ok request " + std::to_string(i) + "\n";
        std::string answer;
        const auto start = clock_type::now();
        while (answer.size() < expected.size() && milliseconds_since(start) < 10000) {
            pollfd watched{clients[i], POLLIN, 100};
            if (::poll(&watched, 1, 100) <= 0) continue;
            char bytes[64];
            const ssize_t n = ::recv(clients[i], bytes, sizeof bytes, 0);
            if (n <= 0) break;
            answer.append(bytes, static_cast<std::size_t>(n));
        }
        BOOST_REQUIRE_EQUAL(answer, expected);
    }
    const long peak = server.resident_kib();
    const int returns_before = server.log_lines_with("malloc_trim");
    for (int fd : clients) ::close(fd);
    const auto closed = clock_type::now();
    long after = peak;
    while (milliseconds_since(closed) < 3000) {
        after = server.resident_kib();
        if (after <= before * 3 / 2 && server.log_lines_with("malloc_trim") > returns_before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    BOOST_TEST_MESSAGE("resident memory: before " << before << " KiB, with the connections " << peak << " KiB, "
                                                  << milliseconds_since(closed) << " ms after the closes " << after
                                                  << " KiB");
    BOOST_CHECK_GT(server.log_lines_with("malloc_trim"), returns_before);
    BOOST_CHECK_GT(peak, before * 3 / 2);
    BOOST_CHECK_LE(after, before * 3 / 2);
}
