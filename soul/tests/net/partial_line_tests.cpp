#include <boost/test/unit_test.hpp>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>

#include "net_test_support.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/protocol/singleton_factory.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

const long bound = 300;

// Sets the partial line bound for one test.
struct partial_line_bound {
    explicit partial_line_bound(unsigned long milliseconds) {
        soul::tcp_connection_base::set_partial_line_bound_milliseconds(milliseconds);
    }
    ~partial_line_bound() {
        soul::tcp_connection_base::set_partial_line_bound_milliseconds(
            soul::tcp_connection_base::default_partial_line_bound_milliseconds);
    }
};

struct line_collector : soul::line_receiver {
    void line_received(const char* line, unsigned length) override { lines.emplace_back(line, length); }
    void connection_lost() override { ++lost; }
    std::vector<std::string> lines;
    int lost = 0;
};

struct timed_send {
    long at;  // milliseconds from the start
    const char* bytes;
};

struct partial_line_case {
    const char* name;
    std::vector<timed_send> sends;
    // Milliseconds from the start from which the partial line waits without progress; -1 when
    // the connection must stay.
    long partial_since;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, partial_line_case const& c) {
    return out << c.name;
}

const partial_line_case partial_line_cases[] = {
    {"bytes of a line trickle in, never its end",
     {{0, "GET par"}, {100, "t"}, {200, "i"}, {300, "a"}, {400, "l"}, {500, "l"}, {600, "y"}},
     0,
     {}},
    {"the peer stops in the middle of a line", {{0, "request\nhal"}}, 0, {"request"}},
    {"a line completed late in the bound gives the next partial line a whole bound",
     {{0, "slow"}, {200, " one\nnext"}},
     200,
     {"slow one"}},
    {"every line ends within the bound while another one is always begun",
     {{0, "a1\nb"}, {200, "2\nc"}, {400, "3\nd"}, {600, "4\ne"}, {800, "5\n"}},
     -1,
     {"a1", "b2", "c3", "d4", "e5"}},
    {"whole lines and then silence", {{0, "one\ntwo\n"}}, -1, {"one", "two"}},
};

}  // namespace

// A connection whose partial line makes no progress (no line completes) for the bound is closed
// then, with one line in the log: not before, however the peer trickles bytes, and not at all
// while lines keep completing or nothing waits unparsed. The peer sees the close.
BOOST_DATA_TEST_CASE(a_partial_line_without_progress_closes_the_connection_after_the_bound,
                     boost::unit_test::data::make(partial_line_cases), c) {
    partial_line_bound set(bound);
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    soul::asyncore loop(logger);
    loopback::tcp_pair pair;
    boost::shared_ptr<line_collector> collector = boost::make_shared<line_collector>();
    soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(collector, logger), pair.server,
                                   loop.get_shared_ptr(), nullptr, "peer");
    pair.server = INVALID_SOCKET;

    const auto start = clock_type::now();
    auto elapsed = [&] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
    };
    std::size_t next = 0;
    long lost_at = -1;
    const long last_send = c.sends.back().at;
    while (elapsed() < last_send + 3 * bound && lost_at < 0) {
        for (; next < c.sends.size() && c.sends[next].at <= elapsed(); ++next) {
            const std::string bytes = c.sends[next].bytes;
            BOOST_REQUIRE_EQUAL(send(pair.client, bytes.data(), static_cast<int>(bytes.size()), 0),
                                static_cast<int>(bytes.size()));
        }
        loop.process(5);
        if (collector->lost != 0) lost_at = elapsed();
    }
    BOOST_CHECK(collector->lines == c.lines);
    if (c.partial_since < 0) {
        BOOST_CHECK_EQUAL(lost_at, -1);
        BOOST_CHECK_EQUAL(logger->count(20, "No complete line within"), 0);
        return;
    }
    BOOST_TEST_MESSAGE(c.name << ": closed after " << lost_at << " ms");
    BOOST_REQUIRE_GE(lost_at, 0);
    BOOST_CHECK_GE(lost_at, c.partial_since + bound);
    BOOST_CHECK_LE(lost_at, c.partial_since + bound + 250);
    BOOST_CHECK_EQUAL(logger->count(20, "No complete line within 300 ms; closing this connection"), 1);
    // The peer's read ends.
    char byte;
    BOOST_CHECK_LE(recv(pair.client, &byte, 1, 0), 0);
}
