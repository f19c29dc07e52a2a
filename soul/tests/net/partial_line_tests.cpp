#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>

#include "net_test_support.hpp"
#include "support/loop_stepping.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/connect_tcp.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/net/listening_port_base.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/protocol/plaintalk_protocol.hpp"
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

// Keeps every line it reads.
struct line_collector : soul::line_receiver {
    void line_received(const char* line, unsigned length) override { lines.emplace_back(line, length); }
    void connection_lost() override { ++lost; }
    std::vector<std::string> lines;
    int lost = 0;
};

// Keeps every plaintalk message it reads, its fields joined by "|", and a refused one as
// "<refused>".
struct message_collector : soul::plaintalk_protocol {
    void process_message(std::vector<std::string>& fields) override {
        std::string joined;
        for (std::string const& field : fields) joined += (joined.empty() ? "" : "|") + field;
        lines.push_back(joined);
    }
    void process_refused_message(std::vector<std::string>&) override { lines.push_back("<refused>"); }
    void connection_lost() override { ++lost; }
    std::vector<std::string> lines;
    int lost = 0;
};

enum class reader { lines, plaintalk };

struct timed_send {
    long at;  // milliseconds from the start
    std::string bytes;
};

struct partial_line_case {
    const char* name;
    reader read_by;
    std::vector<timed_send> sends;
    // Milliseconds from the start within which the connection closes, not before the first; -1
    // when it must stay.
    long closed_from;
    long closed_by;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, partial_line_case const& c) {
    return out << c.name;
}

// A closing window for a partial line that waits without progress from `since` on.
long from(long since) {
    return since + bound;
}
long by(long since) {
    return since + bound + 250;
}

// `count` sends of `each` bytes of a counted field, one every `every` milliseconds from 0 on,
// after the request's start; the request's end follows the field when `ended`.
std::vector<timed_send> counted_field(unsigned each, unsigned count, long every, bool ended) {
    const std::size_t total = std::size_t{each} * count;
    std::vector<timed_send> sends{{0, "1 put {" + std::to_string(total) + "}"}};
    for (unsigned i = 0; i < count; ++i) sends.push_back({i * every, std::string(each, 'f')});
    if (ended) sends.push_back({(count - 1) * every, "\n"});
    return sends;
}

const partial_line_case partial_line_cases[] = {
    {"bytes of a line trickle in, never its end",
     reader::lines,
     {{0, "GET par"}, {100, "t"}, {200, "i"}, {300, "a"}, {400, "l"}, {500, "l"}, {600, "y"}},
     from(0),
     by(0),
     {}},
    {"the peer stops in the middle of a line", reader::lines, {{0, "request\nhal"}}, from(0), by(0), {"request"}},
    {"a line completed late in the bound gives the next partial line a whole bound",
     reader::lines,
     {{0, "slow"}, {200, " one\nnext"}},
     from(200),
     by(200),
     {"slow one"}},
    {"every line ends within the bound while another one is always begun",
     reader::lines,
     {{0, "a1\nb"}, {200, "2\nc"}, {400, "3\nd"}, {600, "4\ne"}, {800, "5\n"}},
     -1,
     -1,
     {"a1", "b2", "c3", "d4", "e5"}},
    {"whole lines and then silence", reader::lines, {{0, "one\ntwo\n"}}, -1, -1, {"one", "two"}},
    // The plaintalk reader takes every byte of a request into its fields as it arrives: what it
    // holds of a request not ended is the partial line.
    {"plaintalk: bytes of a request trickle in, never its end",
     reader::plaintalk,
     {{0, "1 ListTick"}, {100, "e"}, {200, "r"}, {300, "s"}, {400, " "}, {500, "x"}},
     from(0),
     by(0),
     {}},
    {"plaintalk: the peer stops in a count", reader::plaintalk, {{0, "1 AddTicker {1"}}, from(0), by(0), {}},
    {"plaintalk: the peer stops in a counted field",
     reader::plaintalk,
     {{0, "1 ListTickers\n2 AddTicker {100}abc"}},
     from(0),
     by(0),
     {"1|ListTickers"}},
    {"plaintalk: a request ended late in the bound gives the next one a whole bound",
     reader::plaintalk,
     {{0, "1 slow"}, {200, " one\n2 next"}},
     from(200),
     by(200),
     {"1|slow|one"}},
    {"plaintalk: after a whole request, bytes of the next one trickle in, never its end",
     reader::plaintalk,
     {{0, "1 a\n2 ListTick"}, {100, "e"}, {200, "r"}, {300, "s"}, {400, "x"}, {500, "y"}},
     from(0),
     by(0),
     {"1|a"}},
    {"plaintalk: requests ended LF CR leave no partial line",
     reader::plaintalk,
     {{0, "1 a\n\r"}, {200, "2 b\n\r\r"}},
     -1,
     -1,
     {"1|a", "2|b"}},
    {"plaintalk: a request begun after a carriage return is a partial line",
     reader::plaintalk,
     {{0, "1 a\n\r2 b"}},
     from(0),
     by(0),
     {"1|a"}},
    {"plaintalk: a refused request's end is progress too",
     reader::plaintalk,
     {{0, "1 bad {x"}, {200, "}\n2 next"}},
     from(200),
     by(200),
     {"<refused>"}},
    {"plaintalk: requests end within the bound while another one is always begun",
     reader::plaintalk,
     {{0, "1 a\n2 "}, {200, "b\n3 {1}"}, {400, "c\n4"}, {600, " d\n"}},
     -1,
     -1,
     {"1|a", "2|b", "3|c", "4|d"}},
    {"plaintalk: whole requests and then silence", reader::plaintalk, {{0, "1 a\r\n2 b\r\n"}}, -1, -1, {"1|a", "2|b"}},
    // A counted field earns its request a second for every 500 bytes; no more than a whole bound
    // after its last bytes.
    {"plaintalk: a counted field at four times the minimum rate, five bounds long, is taken whole",
     reader::plaintalk,
     counted_field(100, 31, 50, true),
     -1,
     -1,
     {"1|put|" + std::string(3100, 'f')}},
    // 300 bytes a second: the time earned runs out about 780 ms in, between two sends.
    {"plaintalk: a counted field below the minimum rate is cut once its earned time is spent",
     reader::plaintalk,
     counted_field(30, 20, 100, false),
     700,
     1000,
     {}},
    {"plaintalk: a counted field that stops earns no more than a bound after its last bytes",
     reader::plaintalk,
     counted_field(1000, 2, 100, false),
     from(100),
     by(100),
     {}},
};

}  // namespace

// A connection whose partial line makes no progress (no line or request completes) for the
// bound, and the time its counted bytes earn, is closed then, with one line in the log: not
// before, however the peer trickles bytes, and not at all while lines keep completing or nothing
// waits. The peer sees the close.
BOOST_DATA_TEST_CASE(a_partial_line_without_progress_closes_the_connection_after_the_bound,
                     boost::unit_test::data::make(partial_line_cases), c) {
    partial_line_bound set(bound);
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    soul::asyncore loop(logger);
    loopback::tcp_pair pair;
    boost::shared_ptr<line_collector> line_reader = boost::make_shared<line_collector>();
    boost::shared_ptr<message_collector> message_reader = boost::make_shared<message_collector>();
    boost::shared_ptr<soul::base_protocol> served = line_reader;
    if (c.read_by == reader::plaintalk) served = message_reader;
    soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(served, logger), pair.server,
                                   loop.get_shared_ptr(), nullptr, "peer");
    pair.server = INVALID_SOCKET;
    std::vector<std::string> const& lines = c.read_by == reader::lines ? line_reader->lines : message_reader->lines;
    auto lost = [&] { return line_reader->lost + message_reader->lost != 0; };

    const auto start = clock_type::now();
    auto elapsed = [&] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
    };
    std::size_t next = 0;
    long lost_at = -1;
    const long last_send = c.sends.back().at;
    while (elapsed() < std::max(last_send, c.closed_by) + 3 * bound && lost_at < 0) {
        for (; next < c.sends.size() && c.sends[next].at <= elapsed(); ++next) {
            const std::string& bytes = c.sends[next].bytes;
            BOOST_REQUIRE_EQUAL(send(pair.client, bytes.data(), static_cast<int>(bytes.size()), 0),
                                static_cast<int>(bytes.size()));
        }
        loop.process(5);
        if (lost()) lost_at = elapsed();
    }
    BOOST_CHECK(lines == c.lines);
    if (c.closed_from < 0) {
        BOOST_CHECK_EQUAL(lost_at, -1);
        BOOST_CHECK_EQUAL(logger->count(20, "No complete line within"), 0);
        return;
    }
    BOOST_TEST_MESSAGE(c.name << ": closed after " << lost_at << " ms");
    BOOST_REQUIRE_GE(lost_at, 0);
    BOOST_CHECK_GE(lost_at, c.closed_from);
    BOOST_CHECK_LE(lost_at, c.closed_by);
    BOOST_CHECK_EQUAL(logger->count(20, "No complete line within 300 ms"), 1);
    // The peer's read ends.
    char byte;
    BOOST_CHECK_LE(recv(pair.client, &byte, 1, 0), 0);
}

// Each loop keeps the bounds of its own connections, also where two loops take turns on one
// thread: the steps of one never close the other's connection, which its own loop closes at the
// bound once it steps again.
BOOST_AUTO_TEST_CASE(a_partial_line_is_bound_by_its_own_loop_beside_another_on_the_same_thread) {
    partial_line_bound set(bound);
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    soul::asyncore first(logger);
    soul::asyncore second(logger);
    loopback::tcp_pair on_first;
    loopback::tcp_pair on_second;
    boost::shared_ptr<message_collector> first_reader = boost::make_shared<message_collector>();
    boost::shared_ptr<message_collector> second_reader = boost::make_shared<message_collector>();
    soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(first_reader, logger), on_first.server,
                                   first.get_shared_ptr(), nullptr, "first");
    on_first.server = INVALID_SOCKET;
    soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(second_reader, logger), on_second.server,
                                   second.get_shared_ptr(), nullptr, "second");
    on_second.server = INVALID_SOCKET;
    for (SOCKET peer : {on_first.client, on_second.client}) BOOST_REQUIRE_EQUAL(send(peer, "1 ListTick", 10, 0), 10);
    // Both loops read their partial lines and start their clocks.
    loop_stepping::repeat_for(
        [&] {
            first.process(5);
            second.process(5);
        },
        50);

    loop_stepping::step_for(first, 2 * bound, 5);
    BOOST_CHECK_EQUAL(first_reader->lost, 1);
    BOOST_CHECK_EQUAL(second_reader->lost, 0);
    BOOST_REQUIRE(loop_stepping::step_until(
        second, [&] { return second_reader->lost == 1; }, 10, 5));
    BOOST_CHECK_EQUAL(logger->count(20, "No complete line within 300 ms"), 2);
}

namespace {

// Serves line collectors to the connections of a connector, and keeps its reports.
struct line_client_factory : soul::client_factory_base {
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        built = boost::make_shared<line_collector>();
        return built;
    }
    void client_connection_failed(boost::shared_ptr<soul::connector_base>, boost::shared_ptr<std::exception>) override {
        ++reports;
    }
    void client_connection_lost(boost::shared_ptr<soul::connector_base>, boost::shared_ptr<std::exception>) override {
        ++reports;
    }
    boost::shared_ptr<line_collector> built;
    int reports = 0;
};

}  // namespace

// A connection opened by a connector waits on its server, which may send part of a line and
// then nothing for as long as it likes (a data hub between updates): the bound leaves it alone.
BOOST_AUTO_TEST_CASE(a_connection_opened_by_a_connector_keeps_a_partial_line_from_its_server_past_the_bound) {
    partial_line_bound set(bound);
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    soul::asyncore loop(logger);
    boost::shared_ptr<net_test::recording_factory> server = boost::make_shared<net_test::recording_factory>();
    server->set_logger(logger);
    server->prepare = [](net_test::recording_protocol& p) {
        p.on_made = [](net_test::recording_protocol& made) { made.send("half a li"); };
    };
    boost::shared_ptr<soul::listening_port_base> listening = soul::listen_tcp(loop.get_shared_ptr(), 0, server);
    boost::shared_ptr<line_client_factory> client = boost::make_shared<line_client_factory>();
    client->set_logger(logger);
    boost::shared_ptr<soul::connector_base> connector =
        soul::connect_tcp(loop.get_shared_ptr(), client, "127.0.0.1", std::to_string(listening->get_host().port));
    BOOST_REQUIRE(loop_stepping::step_until(loop, [&] { return server->built.size() == 1 && client->built; }));

    loop_stepping::step_for(loop, 4 * bound);
    BOOST_CHECK_EQUAL(client->built->lost, 0);
    BOOST_CHECK_EQUAL(client->reports, 0);
    BOOST_CHECK_EQUAL(server->built[0]->lost, 0);
    BOOST_CHECK_EQUAL(logger->count(20, "No complete line within"), 0);
    // The line ends when the server goes on.
    server->built[0]->send("ne\n");
    BOOST_REQUIRE(loop_stepping::step_until(
        loop, [&] { return !client->built->lines.empty(); }, 10));
    BOOST_CHECK(client->built->lines == std::vector<std::string>{"half a line"});
    connector->disconnect();
    listening->dispose();
}
