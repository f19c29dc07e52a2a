#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>

#include "net_test_support.hpp"
#include "support/loop_stepping.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/protocol/singleton_factory.hpp"
#include "soul/net/freed_memory.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/net/tcp_reader.hpp"

using loop_stepping::step_until;

namespace {

const std::size_t idle_bound = 16 * 1024;

// Sets the bound on the storage held by all connections for one test.
struct shared_limit {
    explicit shared_limit(std::size_t bytes) { soul::tcp_connection_base::set_max_held_bytes_all_connections(bytes); }
    ~shared_limit() {
        soul::tcp_connection_base::set_max_held_bytes_all_connections(
            soul::tcp_connection_base::default_max_held_bytes_all_connections);
    }
};

// Keeps every line and counts the bytes handed to it, so a test knows when a read has arrived.
struct line_collector : soul::line_receiver {
    void received_data_added_to_buffer() override {
        received += unread_size() - unread_before;
        soul::line_receiver::received_data_added_to_buffer();
        unread_before = unread_size();
    }
    void line_received(const char* line, unsigned length) override {
        lines.emplace_back(line, length);
        if (soul::tcp_connection_base* tcp = dynamic_cast<soul::tcp_connection_base*>(get_connection()))
            most_held_while_parsing = std::max(most_held_while_parsing, tcp->held_bytes());
    }
    void connection_lost() override { ++lost; }

    // The bytes this protocol keeps between reads, unparsed.
    std::string kept() const { return std::string(unread_data(), unread_size()); }

    std::vector<std::string> lines;
    std::size_t received = 0;
    unsigned unread_before = 0;
    int lost = 0;
    // What the connection held, as the shared bound counts it, while a line was handed over.
    std::size_t most_held_while_parsing = 0;
};

// One connection served by a line collector, its peer a plain socket of the test.
struct line_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(logger)};
    loopback::tcp_pair pair;
    boost::shared_ptr<line_collector> collector = boost::make_shared<line_collector>();

    line_fixture() {
        soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(collector, logger), pair.server,
                                       loop->get_shared_ptr(), nullptr, "peer");
        pair.server = INVALID_SOCKET;
    }

    soul::tcp_connection_base& connection() {
        soul::tcp_connection_base* tcp = dynamic_cast<soul::tcp_connection_base*>(collector->get_connection());
        BOOST_REQUIRE(tcp != nullptr);
        return *tcp;
    }
    // Sends the bytes and steps the loop until the protocol has them all.
    void send_and_wait(std::string const& bytes) {
        const std::size_t expected = collector->received + bytes.size();
        BOOST_REQUIRE_EQUAL(send(pair.client, bytes.data(), static_cast<int>(bytes.size()), 0),
                            static_cast<int>(bytes.size()));
        BOOST_REQUIRE(step_until(*loop, [&] { return collector->received == expected; }));
    }
};

// Bytes that differ along the message, none of them a line end.
std::string line_bytes(std::size_t length, int seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 29) % 251);
        if (bytes[i] == '\n') bytes[i] = '\t';
    }
    return bytes;
}

}  // namespace

// Waiting for data, a connection keeps no receive room: what it holds for the shared bound stays
// small whether it is new, has answered, or waits for the rest of a line.
BOOST_FIXTURE_TEST_CASE(an_idle_connection_holds_at_most_16_kib, line_fixture) {
    loop_stepping::step_for(*loop, 20);
    BOOST_CHECK_LE(connection().held_bytes(), idle_bound);
    BOOST_CHECK_EQUAL(collector->buffer_capacity(), 0u);

    send_and_wait("request\n");
    collector->write(soul::buffer_range("reply\n", 6));
    char reply[6];
    BOOST_REQUIRE_EQUAL(recv(pair.client, reply, 6, 0), 6);
    loop_stepping::step_for(*loop, 20);
    BOOST_CHECK_LE(connection().held_bytes(), idle_bound);
    BOOST_CHECK_EQUAL(collector->buffer_capacity(), 0u);

    // The unparsed rest of a line is all that stays, in storage of its size.
    send_and_wait("partial");
    BOOST_CHECK_EQUAL(collector->kept(), "partial");
    BOOST_CHECK_EQUAL(collector->buffer_capacity(), 7u);
    BOOST_CHECK_LE(connection().held_bytes(), idle_bound);
    // What the shared bound knows of this connection is what it holds.
    BOOST_CHECK_LE(soul::tcp_connection_base::held_bytes_all_connections(), idle_bound);
    send_and_wait(" line\n");
    BOOST_CHECK(collector->lines == (std::vector<std::string>{"request", "partial line"}));
    // The room the lines were parsed in is the thread's, not the connection's.
    BOOST_CHECK_LE(collector->most_held_while_parsing, idle_bound);
}

// A message split at every position reaches the protocol whole, byte for byte, and between the
// two reads the connection keeps exactly the unparsed part.
BOOST_FIXTURE_TEST_CASE(a_message_split_anywhere_arrives_byte_exact, line_fixture) {
    static const char text[] = "one\r\ntwo \0\x01\xff three\n\r\nlast line\n";
    const std::string message(text, sizeof text - 1);
    const std::vector<std::string> lines{"one", std::string("two \0\x01\xff three", 13), "", "last line"};
    std::vector<std::string> expected;
    for (std::size_t split = 0; split <= message.size(); ++split) {
        const std::string head = message.substr(0, split);
        if (!head.empty()) send_and_wait(head);
        const std::size_t line_start = head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1;
        BOOST_CHECK_EQUAL(collector->kept(), head.substr(line_start));
        BOOST_CHECK_EQUAL(collector->buffer_capacity(), head.size() - line_start);
        const std::string tail = message.substr(split);
        if (!tail.empty()) send_and_wait(tail);
        expected.insert(expected.end(), lines.begin(), lines.end());
        BOOST_REQUIRE(collector->lines == expected);
        BOOST_CHECK(collector->kept().empty());
    }
}

namespace {

struct huge_line_case {
    const char* name;
    std::size_t carried;  // bytes of an unfinished line before the huge one starts
    std::size_t length;   // of the huge line, without its end
    bool delivered;       // or the connection is lost at the receive buffer limit
};

std::ostream& operator<<(std::ostream& out, huge_line_case const& c) {
    return out << c.name;
}

const huge_line_case huge_line_cases[] = {
    {"a line longer than the thread's room", 0, 3 * 65536 + 17, true},
    {"a line whose start waited between reads", 100, 300000, true},
    {"a line that stays unparsed just past the room's share", 0, soul::tcp_reader::most_carried_into_room + 1, true},
    {"a line up to the receive buffer limit", 0,
     soul::base_protocol::max_receive_buffer_size - soul::tcp_reader::read_size, true},
    {"a line beyond the receive buffer limit", 0, soul::base_protocol::max_receive_buffer_size + 65536, false},
};

}  // namespace

BOOST_DATA_TEST_CASE_F(line_fixture, a_huge_line_arrives_whole_or_loses_the_connection_at_the_limit,
                       boost::unit_test::data::make(huge_line_cases), c) {
    const std::string start = line_bytes(c.carried, 1);
    if (!start.empty()) send_and_wait(start);
    const std::string rest = line_bytes(c.length - c.carried, 2);
    std::thread peer([&] {
        const std::string all = rest + "\nnext\n";
        for (std::size_t sent = 0; sent < all.size();) {
            const int n = send(pair.client, all.data() + sent, static_cast<int>(all.size() - sent), 0);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    });
    BOOST_REQUIRE(step_until(
        *loop, [&] { return collector->lines.size() == 2 || collector->lost == 1; }, 60));
    // The peer's send ends once the connection is closed.
    collector->lose_connection();
    step_until(*loop, [&] { return collector->lost == 1; });
    shutdown(pair.client, SD_BOTH);
    peer.join();
    if (c.delivered) {
        BOOST_REQUIRE_EQUAL(collector->lines.size(), 2u);
        BOOST_CHECK(collector->lines[0] == start + rest);
        BOOST_CHECK_EQUAL(collector->lines[1], "next");
        BOOST_CHECK_EQUAL(logger->count(20, "Receive buffer limit"), 0);
    } else {
        BOOST_CHECK(collector->lines.empty());
        BOOST_CHECK_EQUAL(logger->count(45, "Connection lost. Receive buffer limit exceeded"), 1);
    }
}

// After a huge line the connection goes back to holding only what it has not parsed.
BOOST_FIXTURE_TEST_CASE(after_a_huge_line_the_connection_holds_little_again, line_fixture) {
    const std::string huge = line_bytes(1 << 20, 3);
    std::thread peer([&] {
        const std::string all = huge + "\nrest";
        send(pair.client, all.data(), static_cast<int>(all.size()), 0);
    });
    BOOST_REQUIRE(step_until(*loop, [&] { return collector->received == huge.size() + 5; }));
    peer.join();
    BOOST_REQUIRE_EQUAL(collector->lines.size(), 1u);
    BOOST_CHECK(collector->lines[0] == huge);
    loop_stepping::step_for(*loop, 20);
    BOOST_CHECK_EQUAL(collector->kept(), "rest");
    BOOST_CHECK_LE(connection().held_bytes(), idle_bound);
}

// Many idle connections under a bound that fits 16 KiB each: none is dropped, and the bound
// counts what they hold.
BOOST_AUTO_TEST_CASE(many_idle_connections_stay_under_the_shared_bound) {
    const std::size_t count = 200;
    shared_limit limit(count * idle_bound);
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    soul::asyncore loop(logger);
    std::vector<std::unique_ptr<loopback::tcp_pair>> pairs;
    std::vector<boost::shared_ptr<line_collector>> collectors;
    for (std::size_t i = 0; i < count; ++i) {
        pairs.emplace_back(new loopback::tcp_pair);
        collectors.push_back(boost::make_shared<line_collector>());
        soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(collectors.back(), logger),
                                       pairs.back()->server, loop.get_shared_ptr(), nullptr, std::to_string(i));
        pairs.back()->server = INVALID_SOCKET;
        const std::string request = "request " + std::to_string(i) + "\n";
        BOOST_REQUIRE_EQUAL(send(pairs.back()->client, request.data(), static_cast<int>(request.size()), 0),
                            static_cast<int>(request.size()));
    }
    BOOST_REQUIRE(step_until(loop, [&] {
        for (auto const& collector : collectors)
            if (collector->lines.size() != 1 && collector->lost == 0) return false;
        return true;
    }));
    loop_stepping::step_for(loop, 50);
    std::size_t held = 0;
    for (auto const& collector : collectors) {
        BOOST_CHECK_EQUAL(collector->lost, 0);
        soul::tcp_connection_base* tcp = dynamic_cast<soul::tcp_connection_base*>(collector->get_connection());
        BOOST_REQUIRE(tcp != nullptr);
        BOOST_CHECK_LE(tcp->held_bytes(), idle_bound);
        held += tcp->held_bytes();
    }
    BOOST_CHECK_EQUAL(logger->count(20, "bytes held by all connections reached"), 0);
    BOOST_CHECK_LE(soul::tcp_connection_base::held_bytes_all_connections(), count * idle_bound);
    BOOST_CHECK_LE(held, count * idle_bound);
}

// A connection that is lost counts nothing more against the shared bound at once, even while
// something still holds it: the input its protocol kept is no longer the connection's.
BOOST_FIXTURE_TEST_CASE(a_lost_connection_counts_nothing_against_the_shared_bound, line_fixture) {
    const std::string unparsed = line_bytes(1536 * 1024, 5);
    std::thread peer([&] { send(pair.client, unparsed.data(), static_cast<int>(unparsed.size()), 0); });
    BOOST_REQUIRE(step_until(*loop, [&] { return collector->received == unparsed.size(); }));
    peer.join();
    BOOST_REQUIRE_GE(soul::tcp_connection_base::held_bytes_all_connections(), unparsed.size());
    // A return the reads made due has run: what follows is the loss's own.
    BOOST_REQUIRE(step_until(*loop, [] { return !soul::freed_memory::scheduled(); }));
    const boost::shared_ptr<soul::tcp_connection_base> held = connection().shared_from_this();
    held->connection_lost(boost::make_shared<std::runtime_error>("test"));
    BOOST_CHECK_EQUAL(collector->lost, 1);
    BOOST_CHECK_LE(soul::tcp_connection_base::held_bytes_all_connections(), idle_bound);
    // What it let go of, over a megabyte, is given back to the system a second later, not at once
    // (a burst of closing connections costs one return a second at the most).
    BOOST_REQUIRE(soul::freed_memory::scheduled());
    BOOST_CHECK_GE(soul::freed_memory::counted(), soul::freed_memory::return_after_bytes);
    const auto began = std::chrono::steady_clock::now();
    BOOST_REQUIRE(step_until(*loop, [] { return !soul::freed_memory::scheduled(); }));
    BOOST_CHECK(std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(900));
    BOOST_CHECK_EQUAL(soul::freed_memory::counted(), 0u);
}
