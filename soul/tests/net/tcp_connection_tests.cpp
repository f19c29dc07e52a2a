#include <boost/test/unit_test.hpp>
#include <boost/test/data/test_case.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "net_test_support.hpp"
#include "support/loop_stepping.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/protocol/plaintalk_protocol.hpp"
#include "soul/protocol/singleton_factory.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/net/tcp_win32_connection.hpp"

using loop_stepping::step_until;
using net_test::recording_protocol;
namespace data = boost::unit_test::data;

namespace {

// A loop whose connections log into one record list, and one connection served by a
// recording protocol, its peer a plain socket of the test.
struct connection_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(logger)};
    boost::shared_ptr<net_test::recording_factory> factory = boost::make_shared<net_test::recording_factory>();
    loopback::tcp_pair pair;
    boost::shared_ptr<recording_protocol> protocol;

    connection_fixture() {
        factory->set_logger(logger);
        SOCKET served = pair.server;
        pair.server = INVALID_SOCKET;
        soul::make_protocol_connection(factory, served, loop->get_shared_ptr(), nullptr, "peer");
        BOOST_REQUIRE_EQUAL(factory->built.size(), 1u);
        protocol = factory->built[0];
    }

    soul::tcp_connection_base& connection() {
        soul::tcp_connection_base* tcp = dynamic_cast<soul::tcp_connection_base*>(protocol->get_connection());
        BOOST_REQUIRE(tcp != nullptr);
        return *tcp;
    }
    recording_logger const& log() const { return *logger; }
    int losses_logged() const { return log().count(45, "Connection lost. "); }
};

}  // namespace

namespace {
// Bytes that differ from write to write and along each write, so that a moved or stale byte
// shows.
std::string pattern(std::size_t length, int seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 29) % 251);
    return bytes;
}

void set_buffer_size(SOCKET s, int option, int bytes) {
    BOOST_REQUIRE_EQUAL(setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&bytes), sizeof bytes), 0);
}
}  // namespace

BOOST_FIXTURE_TEST_CASE(a_connection_logs_under_its_name_and_attaches_its_protocol, connection_fixture) {
    BOOST_CHECK_EQUAL(protocol->made, 1);
    BOOST_CHECK_EQUAL(log().find("Established connection.").labels, "root/peer");
    BOOST_CHECK_EQUAL(log().count(45, "Established connection."), 1);
    BOOST_CHECK_EQUAL(log().count(40, "Connection made"), 1);
    BOOST_CHECK_EQUAL(connection().name(), "peer");
}

BOOST_FIXTURE_TEST_CASE(bulk_writes_grow_the_buffer_and_reach_the_peer_in_order, connection_fixture) {
    soul::tcp_connection_base& tcp = connection();
    // No output storage before the first write.
    BOOST_CHECK(tcp.write_blocks().empty());
    BOOST_CHECK_EQUAL(tcp.held_bytes(), protocol->held_bytes());
    protocol->send("");
    BOOST_CHECK_EQUAL(log().count(95, "Empty data: NOOP"), 1);

    // The peer reads only once all is written, and the socket buffers are small: the first
    // write cannot finish as it is issued.
    set_buffer_size(tcp.socket(), SO_SNDBUF, 16384);
    set_buffer_size(pair.client, SO_RCVBUF, 16384);
    std::string first(200000, '\0');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
    protocol->send(first);
    BOOST_REQUIRE(!tcp.write_blocks().empty());
    BOOST_CHECK_EQUAL(tcp.write_blocks().front().capacity(), 200000u);
    // The write of the first 200000 bytes is in flight: what follows never moves them.
    const char* in_flight = tcp.write_blocks().front().data();
    protocol->send(std::string(100, '!'));
    BOOST_CHECK_EQUAL(log().count(95, "Write operation already in progress."), 1);
    // A megabyte more, then a graceful close: every byte goes out first.
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    protocol->send(big);
    BOOST_REQUIRE(!tcp.write_blocks().empty());
    BOOST_CHECK(tcp.write_blocks().front().data() == in_flight);
    BOOST_CHECK_EQUAL(tcp.write_blocks().front().size(), 200000u);
    protocol->lose_connection();
    std::string received;
    std::thread peer([&] { received = net_test::receive_all(pair.client); });
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    peer.join();
    BOOST_CHECK(received == first + std::string(100, '!') + big);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. Drained socket closed"), 1);
    BOOST_CHECK_EQUAL(log().count(95, "Socket is drained.  Closing it."), 1);
    BOOST_CHECK(log().count(70, "< \"abcdefghij") >= 1);
}

// A connection holds an output block only while it has bytes to send: none before its first
// write and none once all is written. A written block of the usual size serves the thread's
// next write; a larger one is freed.
BOOST_FIXTURE_TEST_CASE(a_connection_holds_output_only_while_it_has_bytes_to_send, connection_fixture) {
    soul::tcp_connection_base& tcp = connection();
    BOOST_CHECK(tcp.write_blocks().empty());
    BOOST_CHECK_EQUAL(tcp.held_bytes(), protocol->held_bytes());
    std::string expected;
    // Written in a loop step, the bytes wait in the block until the step's end.
    const auto send_and_drain = [&](std::string const& data, std::size_t room) {
        const char* storage = nullptr;
        loop->run_on_main_thread(
            [&] {
                protocol->send(data);
                BOOST_REQUIRE_EQUAL(tcp.write_blocks().size(), 1u);
                BOOST_CHECK_EQUAL(tcp.write_blocks().front().capacity(), room);
                BOOST_CHECK_EQUAL(tcp.held_bytes(), protocol->held_bytes() + room);
                storage = tcp.write_blocks().front().data();
            },
            "write in a step");
        expected += data;
        BOOST_REQUIRE(step_until(*loop, [&] { return storage != nullptr && tcp.pending_bytes() == 0; }));
        BOOST_CHECK(tcp.write_blocks().empty());
        BOOST_CHECK_EQUAL(tcp.held_bytes(), protocol->held_bytes());
        return storage;
    };
    const char* first = send_and_drain("first reply", 8192);
    // Were the block freed, the allocator would hand its storage to this string.
    std::string other;
    other.reserve(8192);
    const char* second = send_and_drain("second reply", 8192);
    BOOST_CHECK(second == first);
    BOOST_CHECK(other.data() != first);
    send_and_drain(pattern(30000, 3), 30000);
    send_and_drain("short again", 8192);
    std::string received;
    std::vector<char> room(65536);
    while (received.size() < expected.size()) {
        const int got = recv(pair.client, room.data(), static_cast<int>(room.size()), 0);
        BOOST_REQUIRE_GT(got, 0);
        received.append(room.data(), static_cast<std::size_t>(got));
    }
    BOOST_CHECK(received == expected);

    // A loss with bytes waiting but no write in flight leaves nothing behind either.
    bool lost = false;
    loop->run_on_main_thread(
        [&] {
            protocol->send("never sent");
            BOOST_CHECK_EQUAL(tcp.pending_bytes(), 10u);
            tcp.connection_lost(boost::make_shared<std::runtime_error>("gone"));
            BOOST_CHECK(tcp.write_blocks().empty());
            BOOST_CHECK_EQUAL(tcp.held_bytes(), 0u);
            lost = true;
        },
        "lost with bytes waiting");
    BOOST_REQUIRE(step_until(*loop, [&] { return lost; }));
}

// The peer reads nothing until growing writes are queued behind one that could not go out at
// once: the pending write must keep sending the bytes it was given.
BOOST_FIXTURE_TEST_CASE(writes_queued_behind_a_pending_write_arrive_intact, connection_fixture) {
    set_buffer_size(connection().socket(), SO_SNDBUF, 16384);
    set_buffer_size(pair.client, SO_RCVBUF, 16384);
    std::string expected;
    auto queue = [&](std::string const& data) {
        protocol->send(data);
        expected += data;
    };
    queue(pattern(200 * 1024, 1));
    loop_stepping::step_for(*loop, 50);
    queue(pattern(600 * 1024, 2));
    for (int i = 0; i < 3000; ++i) queue(pattern(900 + static_cast<std::size_t>(i % 250), 3 + i));
    queue(pattern(2 * 1024 * 1024, 4));
    protocol->lose_connection();
    std::string received;
    std::thread peer([&] { received = net_test::receive_all(pair.client); });
    const bool lost = step_until(
        *loop, [&] { return protocol->lost == 1; }, 60);
    if (!lost) closesocket(pair.client);
    peer.join();
    BOOST_REQUIRE(lost);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. Drained socket closed"), 1);
    BOOST_REQUIRE_EQUAL(received.size(), expected.size());
    const std::size_t first_wrong = static_cast<std::size_t>(
        std::mismatch(received.begin(), received.end(), expected.begin()).first - received.begin());
    BOOST_CHECK_EQUAL(first_wrong, received.size());
}

// The write side without a transport: only the buffer bookkeeping.
namespace {
struct bookkeeping_connection : soul::tcp_connection_base {
    explicit bookkeeping_connection(soul::tcp_connection_parameters& p) : soul::tcp_connection_base(p) {}
    void start_write_transfer_if_not_already_started() override { ++starts; }
    int starts = 0;
};

boost::shared_ptr<bookkeeping_connection> make_bookkeeping_connection(soul::asyncore& loop) {
    soul::tcp_connection_parameters parameters;
    parameters.core = loop.get_shared_ptr();
    parameters.name = "bookkeeping";
    parameters.logger = boost::make_shared<recording_logger>(0);
    return boost::make_shared<bookkeeping_connection>(parameters);
}
}  // namespace

BOOST_AUTO_TEST_CASE(written_bytes_move_to_the_front_once_half_the_buffer_is_written) {
    soul::asyncore loop;
    struct compaction_case {
        int written;
        std::size_t start;
        std::size_t pending;
    };
    const compaction_case cases[] = {{5000, 0, 3192}, {4000, 4000, 4192}, {4096, 0, 4096}};
    for (compaction_case const& c : cases) {
        BOOST_TEST_CONTEXT("written " << c.written) {
            boost::shared_ptr<bookkeeping_connection> tcp = make_bookkeeping_connection(loop);
            std::string data(8192, 'q');
            data[c.written] = 'W';
            tcp->write(soul::buffer_range(data.data(), 8192));
            BOOST_CHECK_EQUAL(tcp->starts, 1);
            tcp->bytes_written(c.written);
            BOOST_CHECK_EQUAL(tcp->write_start(), c.start);
            BOOST_CHECK_EQUAL(tcp->pending_bytes(), c.pending);
            BOOST_REQUIRE_EQUAL(tcp->write_blocks().size(), 1u);
            BOOST_CHECK_EQUAL(tcp->write_blocks().front()[tcp->write_start()], 'W');
            BOOST_CHECK_EQUAL(tcp->write_blocks().front().capacity(), 8192u);
        }
    }
}

// With no write in flight the output grows in place: by doubling, or to what is needed.
BOOST_AUTO_TEST_CASE(output_with_no_write_in_flight_grows_in_place) {
    soul::asyncore loop;
    boost::shared_ptr<bookkeeping_connection> tcp = make_bookkeeping_connection(loop);
    BOOST_CHECK(tcp->write_blocks().empty());
    BOOST_CHECK_EQUAL(tcp->held_bytes(), 0u);
    const std::string first(20000, 'f');
    tcp->write(soul::buffer_range(first.data(), 20000));
    BOOST_REQUIRE_EQUAL(tcp->write_blocks().size(), 1u);
    BOOST_CHECK_EQUAL(tcp->write_blocks().front().capacity(), 20000u);
    tcp->write(soul::buffer_range("0123456789", 10));
    BOOST_CHECK_EQUAL(tcp->write_blocks().front().capacity(), 40000u);
    BOOST_CHECK_EQUAL(tcp->write_blocks().size(), 1u);
    BOOST_CHECK_EQUAL(tcp->pending_bytes(), 20010u);
    BOOST_CHECK_EQUAL(tcp->write_blocks().front().substr(19995), "fffff0123456789");
}

BOOST_FIXTURE_TEST_CASE(a_peer_that_closes_is_one_loss_reported_once, connection_fixture) {
    closesocket(pair.client);
    pair.client = INVALID_SOCKET;
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    loop_stepping::step_for(*loop, 200);
    BOOST_CHECK_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(losses_logged(), 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. End of input data stream"), 1);
    BOOST_CHECK_EQUAL(log().count(60, "End of input data stream."), 1);
    BOOST_CHECK_EQUAL(log().count(95, "tcp_reader: Input stream ended."), 1);
    BOOST_CHECK(protocol->get_connection() == nullptr);
    // Detached: writing and dropping through the protocol do nothing.
    protocol->send("late");
    protocol->lose_connection();
    loop_stepping::step_for(*loop, 100);
    BOOST_CHECK_EQUAL(protocol->lost, 1);
}

// A peer that sends its request and its close together, as a script's client does, gets the
// reply to its request, and then the connection's close: the end of its stream, seen in the step
// that read the request, waits for the reply that step wrote.
BOOST_FIXTURE_TEST_CASE(a_peer_whose_request_comes_with_its_close_gets_the_reply_then_the_close, connection_fixture) {
    protocol->on_data = [](recording_protocol& p) { p.send("reply to " + p.received); };
    // The connection waits for its peer's first bytes, as after a pause of the peer.
    loop_stepping::step_for(*loop, 50);
    // Both arrive while the loop does not step: its next step finds them together.
    BOOST_REQUIRE_EQUAL(send(pair.client, "request", 7, 0), 7);
    BOOST_REQUIRE_EQUAL(shutdown(pair.client, SD_SEND), 0);
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    BOOST_CHECK_EQUAL(net_test::receive_all(pair.client), "reply to request");
    BOOST_CHECK_EQUAL(losses_logged(), 1);
    BOOST_CHECK_EQUAL(log().count(60, "End of input data stream."), 1);
}

namespace {

// How a peer that sent its request with its close takes its reply: at about 1 MB/s to the end,
// for a while and then no more, or not at all.
struct drain_case {
    const char* name;
    int reads_for_milliseconds;  // -1: to the end
};

std::ostream& operator<<(std::ostream& out, drain_case const& c) {
    return out << c.name;
}

const drain_case drain_cases[] = {
    {"reads it all slowly", -1},
    {"reads for a second, then no more", 1000},
    {"reads none", 0},
};

// The bound of a peer that ended its stream (the partial line bound), short for a test, and put
// back afterwards.
struct short_drain_bound {
    static const unsigned long milliseconds = 300;
    short_drain_bound() { soul::tcp_connection_base::set_partial_line_bound_milliseconds(milliseconds); }
    ~short_drain_bound() {
        soul::tcp_connection_base::set_partial_line_bound_milliseconds(
            soul::tcp_connection_base::default_partial_line_bound_milliseconds);
    }
};

}  // namespace

// A peer that sends its request with its close and takes its 4 MiB reply slowly, over many times
// the bound, gets all of it and then the end of the stream. One that stops taking bytes is reset
// (an error, not an end it could take for the end of its reply) once it has taken none for the
// bound, counted from the last bytes it took (those that left the connection's output and its
// socket), and not before; the log counts the bytes left, the connection's and its socket's.
BOOST_DATA_TEST_CASE(a_peer_that_ended_its_stream_keeps_the_connection_while_it_takes_its_replies,
                     data::make(drain_cases), c) {
    short_drain_bound bound;
    const long long bound_ms = static_cast<long long>(short_drain_bound::milliseconds);
    connection_fixture f;
    // Small buffers on both sides: what the peer has not read stays with the connection.
    set_buffer_size(f.connection().socket(), SO_SNDBUF, 16384);
    set_buffer_size(f.pair.client, SO_RCVBUF, 16384);
    const boost::shared_ptr<soul::tcp_connection_base> tcp = f.connection().shared_from_this();
    const std::string reply = pattern(std::size_t{4} << 20, 5);
    f.protocol->on_data = [&](recording_protocol& p) {
        if (p.received == "request") p.send(reply);
    };
    loop_stepping::step_for(*f.loop, 50);
    BOOST_REQUIRE_EQUAL(send(f.pair.client, "request", 7, 0), 7);
    BOOST_REQUIRE_EQUAL(shutdown(f.pair.client, SD_SEND), 0);
    const auto start = std::chrono::steady_clock::now();

    // The peer, on a thread of its own: it takes its bytes at its pace while it reads, and what
    // came before the end once the test lets it.
    std::string received;
    int ended_with = -1;  // 0 for the end of the stream, else the error of its read
    std::atomic<bool> read_the_rest(false);
    std::thread peer([&] {
        ULONG non_blocking = 1;
        ioctlsocket(f.pair.client, FIONBIO, &non_blocking);
        char buffer[65536];
        for (;;) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool reading = c.reads_for_milliseconds < 0 || elapsed * 1000 < c.reads_for_milliseconds;
            std::size_t allowed = sizeof buffer;
            if (!read_the_rest) {
                const std::size_t paced = reading ? static_cast<std::size_t>(elapsed * 1000 * 1000) : 0;
                allowed = paced > received.size() ? std::min(allowed, paced - received.size()) : 0;
            }
            if (allowed == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const int n = recv(f.pair.client, buffer, static_cast<int>(allowed), 0);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                ended_with = n == 0 ? 0 : WSAGetLastError();
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });

    // What the connection and its socket hold of the reply falls with each byte the peer takes:
    // the reply, less what the socket sent and the peer acknowledged.
    const auto unsent = [&] {
        DWORD version = 0;
        TCP_INFO_v0 info{};
        DWORD returned = 0;
        WSAIoctl(tcp->socket(), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr,
                 nullptr);
        return reply.size() - static_cast<std::size_t>(info.BytesOut - info.BytesInFlight);
    };
    std::size_t pending = unsent();
    auto last_taken = start;
    const bool lost = step_until(
        *f.loop,
        [&] {
            if (f.protocol->lost != 0) return true;
            const std::size_t now_unsent = unsent();
            if (now_unsent < pending) last_taken = std::chrono::steady_clock::now();
            pending = now_unsent;
            return false;
        },
        30, 5);
    const auto lost_at = std::chrono::steady_clock::now();
    read_the_rest = true;
    if (!lost) shutdown(f.pair.client, SD_BOTH);
    peer.join();
    BOOST_REQUIRE(lost);

    const auto since = [&](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(lost_at - from).count();
    };
    if (c.reads_for_milliseconds < 0) {
        BOOST_CHECK_EQUAL(ended_with, 0);
        BOOST_CHECK(received == reply);
        BOOST_CHECK_GT(since(start), 4 * bound_ms);
        BOOST_CHECK_EQUAL(f.log().count(45, "Connection lost. Drained socket closed"), 1);
        BOOST_CHECK_EQUAL(f.log().count(20, "resetting"), 0);
        return;
    }
    BOOST_CHECK_EQUAL(ended_with, WSAECONNRESET);
    BOOST_CHECK_LT(received.size(), reply.size());
    BOOST_CHECK(received == reply.substr(0, received.size()));
    // Not before the bound, counted from the last bytes taken, and soon after it.
    BOOST_CHECK_GE(since(last_taken), bound_ms - 20);
    BOOST_CHECK_LE(since(last_taken), bound_ms + 1000);
    BOOST_CHECK_GE(since(start), c.reads_for_milliseconds + bound_ms / 2);
    BOOST_CHECK_EQUAL(f.log().count(45, "Connection lost. Replies not taken in time"), 1);
    const std::string reset_line =
        "The peer ended its stream and has taken none of its replies for 300 ms; resetting this connection, which "
        "holds ";
    const std::string failures = f.log().text(20);
    BOOST_REQUIRE_EQUAL(f.log().count(20, reset_line), 1);
    // What the step that reset it saw: the peer had taken nothing since the last look here.
    const std::size_t held =
        std::strtoull(failures.c_str() + failures.find(reset_line) + reset_line.size(), nullptr, 10);
    BOOST_CHECK_EQUAL(held, pending);
}

BOOST_FIXTURE_TEST_CASE(a_peer_that_resets_is_a_tcp_read_loss_reported_once, connection_fixture) {
    protocol->send("unread");
    BOOST_REQUIRE(step_until(*loop, [&] { return connection().pending_bytes() == 0; }));
    net_test::close_with_unread_data(pair.client);
    pair.client = INVALID_SOCKET;
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    loop_stepping::step_for(*loop, 200);
    BOOST_CHECK_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(losses_logged(), 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. tcp read: (0x00000040)"), 1);
}

BOOST_FIXTURE_TEST_CASE(losing_the_connection_with_nothing_pending_closes_on_a_later_step, connection_fixture) {
    protocol->lose_connection();
    BOOST_CHECK_EQUAL(protocol->lost, 0);
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    BOOST_CHECK_EQUAL(net_test::receive_all(pair.client), "");
    loop_stepping::step_for(*loop, 200);
    BOOST_CHECK_EQUAL(losses_logged(), 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. Drained socket closed"), 1);
}

BOOST_FIXTURE_TEST_CASE(destroying_the_loop_aborts_the_read_and_reports_the_loss, connection_fixture) {
    loop.reset();
    BOOST_CHECK_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(losses_logged(), 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. tcp read: (0x000003e3)"), 1);
    // The socket was closed: the peer sees the end.
    BOOST_CHECK_EQUAL(net_test::receive_all(pair.client), "");
}

BOOST_FIXTURE_TEST_CASE(a_protocol_that_throws_loses_its_connection_once, connection_fixture) {
    protocol->on_data = [](recording_protocol&) { throw std::runtime_error("protocol broke"); };
    BOOST_REQUIRE_EQUAL(send(pair.client, "boom", 4, 0), 4);
    // The failure goes on to whoever steps the loop.
    bool thrown = false;
    for (int step = 0; step < 600 && !thrown; ++step) {
        try {
            loop->process(50);
        } catch (std::runtime_error const& failure) {
            thrown = std::string(failure.what()) == "protocol broke";
        }
    }
    BOOST_REQUIRE(thrown);
    BOOST_CHECK_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. protocol broke"), 1);
    // The socket is closed, not left without a reader: the peer sees the end.
    BOOST_CHECK_EQUAL(net_test::receive_all(pair.client), "");
    loop_stepping::step_for(*loop, 200);
    BOOST_CHECK_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(losses_logged(), 1);
}

BOOST_FIXTURE_TEST_CASE(received_and_written_bytes_are_traced_abbreviated, connection_fixture) {
    const std::string payload = std::string(40, 'h') + std::string(921, '-') + std::string(40, 't');
    BOOST_REQUIRE_EQUAL(send(pair.client, payload.data(), static_cast<int>(payload.size()), 0),
                        static_cast<int>(payload.size()));
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->received.size() == payload.size(); }));
    // Reads may split the payload; the whole of it arrives in one read on loopback.
    BOOST_CHECK_EQUAL(log().count(60, "> \"" + std::string(40, 'h') + "\"...921 bytes...\"" + std::string(40, 't')), 1);
    protocol->send(std::string(1000, 'w'));
    BOOST_REQUIRE(step_until(*loop, [&] { return log().count(70, "< \"") == 1; }));
    BOOST_CHECK_EQUAL(log().count(70, "< \"" + std::string(1000, 'w') + "\""), 1);
}

BOOST_FIXTURE_TEST_CASE(host_and_buffering_of_a_connection, connection_fixture) {
    soul::IPv4Address host = connection().get_host();
    BOOST_CHECK_EQUAL(host.protocol_name, "TCP");
    BOOST_CHECK_EQUAL(host.host, "127.0.0.1");
    BOOST_CHECK_EQUAL(host.port, loopback::port_of(connection().socket()));

    connection().use_buffering(true);
    int value = 0;
    int length = sizeof value;
    BOOST_REQUIRE_EQUAL(
        getsockopt(connection().socket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    BOOST_CHECK_EQUAL(value, 1);
    connection().use_buffering(false);
    BOOST_REQUIRE_EQUAL(
        getsockopt(connection().socket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    BOOST_CHECK_EQUAL(value, 0);

    // Once the socket is gone, the texts say why.
    boost::shared_ptr<soul::tcp_connection_base> kept = connection().shared_from_this();
    kept->connection_lost(boost::shared_ptr<std::exception>());
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. "), 1);
    soul::IPv4Address gone = kept->get_host();
    BOOST_CHECK_EQUAL(gone.host.rfind("getpeername: (0x", 0), 0u);
    BOOST_CHECK_EQUAL(gone.port, -1);
    kept->use_buffering(true);
    BOOST_CHECK_EQUAL(log().count(20, "setsockopt TCP_NODELAY ---> -1"), 1);
}

namespace {
// Never finds a line end, so everything received stays in its buffer.
struct endless_line : soul::line_receiver {
    void line_received(const char*, unsigned) override { ++lines; }
    void connection_lost() override { ++lost; }
    int lines = 0;
    int lost = 0;
};
}  // namespace

BOOST_AUTO_TEST_CASE(a_peer_that_never_ends_its_line_loses_the_connection_at_the_limit) {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    soul::asyncore loop(logger);
    loopback::tcp_pair pair;
    boost::shared_ptr<endless_line> receiver = boost::make_shared<endless_line>();
    soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(receiver, logger), pair.server,
                                   loop.get_shared_ptr(), nullptr, "flood");
    pair.server = INVALID_SOCKET;
    std::thread peer([&] {
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 20; ++i)
            if (send(pair.client, block.data(), static_cast<int>(block.size()), 0) <= 0) break;
    });
    BOOST_REQUIRE(step_until(
        loop, [&] { return receiver->lost == 1; }, 60));
    peer.join();
    BOOST_CHECK_EQUAL(receiver->lines, 0);
    BOOST_CHECK(receiver->buffer_size() <= soul::base_protocol::max_receive_buffer_size);
    BOOST_CHECK_EQUAL(logger->count(20, "Receive buffer limit of 16777216 bytes reached"), 1);
    BOOST_CHECK_EQUAL(logger->count(45, "Connection lost. Receive buffer limit exceeded"), 1);
}

BOOST_FIXTURE_TEST_CASE(output_a_peer_never_takes_is_bounded, connection_fixture) {
    // More than the small socket buffers take: part of it stays pending.
    set_buffer_size(connection().socket(), SO_SNDBUF, 16384);
    set_buffer_size(pair.client, SO_RCVBUF, 16384);
    protocol->send(std::string(1 << 20, 's'));
    protocol->send(std::string(soul::tcp_connection_base::max_write_buffer_size, 'z'));
    BOOST_CHECK_EQUAL(log().count(20, "Write buffer limit of 67108864 bytes reached"), 1);
    BOOST_CHECK(connection().held_bytes() < soul::tcp_connection_base::max_write_buffer_size);
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. Write buffer limit exceeded"), 1);
}

namespace {

// Sets the bound on the storage held by all connections for one test.
struct shared_limit {
    explicit shared_limit(std::size_t bytes) { soul::tcp_connection_base::set_max_held_bytes_all_connections(bytes); }
    ~shared_limit() {
        soul::tcp_connection_base::set_max_held_bytes_all_connections(
            soul::tcp_connection_base::default_max_held_bytes_all_connections);
    }
};

// Served connections on one loop whose peers read nothing until told to; small socket buffers
// keep what is written in the connections.
struct silent_peers {
    struct peer {
        loopback::tcp_pair pair;
        boost::shared_ptr<recording_protocol> protocol;
        std::string sent;
    };

    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(50);
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(logger)};
    boost::shared_ptr<net_test::recording_factory> factory = boost::make_shared<net_test::recording_factory>();
    std::vector<std::unique_ptr<peer>> peers;

    explicit silent_peers(std::vector<std::string> const& names) {
        factory->set_logger(logger);
        for (std::string const& name : names) {
            std::unique_ptr<peer> added(new peer);
            set_buffer_size(added->pair.server, SO_SNDBUF, 16384);
            set_buffer_size(added->pair.client, SO_RCVBUF, 16384);
            SOCKET served = added->pair.server;
            added->pair.server = INVALID_SOCKET;
            soul::make_protocol_connection(factory, served, loop->get_shared_ptr(), nullptr, name);
            added->protocol = factory->built.back();
            peers.push_back(std::move(added));
        }
    }

    peer& operator[](std::size_t i) { return *peers[i]; }
    // Writes megabytes of one mebibyte each; the loop runs between them.
    void send_megabytes(std::size_t i, int count) {
        for (int m = 0; m < count; ++m) {
            const std::string block = pattern(1 << 20, static_cast<int>(i * 100 + peers[i]->sent.size() / (1 << 20)));
            peers[i]->protocol->send(block);
            peers[i]->sent += block;
            loop_stepping::step_for(*loop, 10);
        }
    }
    // What the connections not dropped hold now.
    std::size_t held_by_those_kept() const {
        std::size_t held = 0;
        for (auto const& p : peers)
            if (soul::tcp_connection_base* tcp =
                    dynamic_cast<soul::tcp_connection_base*>(p->protocol->get_connection()))
                held += tcp->held_bytes();
        return held;
    }
    std::vector<int> losses() const {
        std::vector<int> lost;
        for (auto const& p : peers) lost.push_back(p->protocol->lost);
        return lost;
    }
    // The connections that logged their drop for the shared bound, in order.
    std::vector<std::string> dropped() const {
        return logger->labels_of(
            20, "Limit of 10485760 bytes held by all connections reached; closing this connection, which holds ");
    }
};

}  // namespace

// Peers that never read: once all connections together hold more than the bound, the one
// holding the most is dropped, whichever grew; the others lose nothing.
BOOST_AUTO_TEST_CASE(connections_that_hold_the_most_are_dropped_first_past_the_shared_bound) {
    shared_limit limit(10u << 20);
    silent_peers c({"A", "B", "C", "D"});
    c.send_megabytes(0, 1);
    c.send_megabytes(1, 4);
    c.send_megabytes(2, 3);
    loop_stepping::step_for(*c.loop, 100);
    BOOST_CHECK(c.losses() == (std::vector<int>{0, 0, 0, 0}));
    // D takes the total past the bound: B holds the most.
    c.send_megabytes(3, 3);
    BOOST_REQUIRE(step_until(*c.loop, [&] { return c[1].protocol->lost == 1; }));
    loop_stepping::step_for(*c.loop, 100);
    BOOST_CHECK(c.losses() == (std::vector<int>{0, 1, 0, 0}));
    BOOST_CHECK(c.dropped() == (std::vector<std::string>{"root/B"}));
    BOOST_CHECK_EQUAL(c.logger->count(45, "Connection lost. Limit of bytes held by all connections exceeded"), 1);
    // C grows past the others: it goes next.
    c.send_megabytes(0, 2);
    c.send_megabytes(2, 2);
    BOOST_REQUIRE(step_until(*c.loop, [&] { return c[2].protocol->lost == 1; }));
    loop_stepping::step_for(*c.loop, 100);
    BOOST_CHECK(c.losses() == (std::vector<int>{0, 1, 1, 0}));
    BOOST_CHECK(c.dropped() == (std::vector<std::string>{"root/B", "root/C"}));
    BOOST_CHECK(soul::tcp_connection_base::held_bytes_all_connections() <= (10u << 20));
    // The dropped ones count no more: the rest, still not reading, grow to 8 MiB together and
    // keep everything.
    c.send_megabytes(0, 1);
    c.send_megabytes(3, 1);
    loop_stepping::step_for(*c.loop, 100);
    BOOST_CHECK(c.losses() == (std::vector<int>{0, 1, 1, 0}));
    BOOST_CHECK(c.dropped() == (std::vector<std::string>{"root/B", "root/C"}));
    // The rest keep working and lose nothing.
    for (std::size_t i : {0, 3}) {
        c[i].protocol->send("the end");
        c[i].sent += "the end";
        c[i].protocol->lose_connection();
    }
    std::string received[2];
    std::thread reader_a([&] { received[0] = net_test::receive_all(c[0].pair.client); });
    std::thread reader_d([&] { received[1] = net_test::receive_all(c[3].pair.client); });
    const bool drained = step_until(
        *c.loop, [&] { return c[0].protocol->lost == 1 && c[3].protocol->lost == 1; }, 60);
    if (!drained) {
        shutdown(c[0].pair.client, SD_BOTH);
        shutdown(c[3].pair.client, SD_BOTH);
    }
    reader_a.join();
    reader_d.join();
    BOOST_REQUIRE(drained);
    BOOST_CHECK_EQUAL(c.logger->count(45, "Connection lost. Drained socket closed"), 2);
    BOOST_CHECK_EQUAL(received[0].size(), c[0].sent.size());
    BOOST_CHECK(received[0] == c[0].sent);
    BOOST_CHECK_EQUAL(received[1].size(), c[3].sent.size());
    BOOST_CHECK(received[1] == c[3].sent);
}

// A connection picked for the shared bound is dropped on its loop's next step and counts no more
// from the moment it is picked. Until it has gone, reports past the bound pick among the rest
// only, even though the one picked before holds the most: the biggest of those that count goes,
// and the others keep everything.
BOOST_AUTO_TEST_CASE(a_connection_picked_for_the_shared_bound_is_not_picked_again_before_it_goes) {
    shared_limit limit(10u << 20);
    silent_peers c({"A", "B", "C", "D"});
    c.send_megabytes(0, 1);
    c.send_megabytes(1, 6);
    c.send_megabytes(2, 1);
    loop_stepping::step_for(*c.loop, 100);
    BOOST_REQUIRE(c.losses() == (std::vector<int>{0, 0, 0, 0}));
    // Writes one after another, the loop not running between them: B is picked, and is still
    // there when the total passes the bound again.
    const auto send_at_once = [&](std::size_t i, std::size_t mebibytes, int seed) {
        const std::string block = pattern(mebibytes << 20, seed);
        c[i].protocol->send(block);
        c[i].sent += block;
    };
    send_at_once(3, 3, 1);  // 11 MiB: B, holding 6, is picked
    send_at_once(2, 4, 2);  // C holds 5 of 9
    send_at_once(0, 2, 3);  // 11 MiB again: C, the biggest of those that count, is picked
    BOOST_CHECK_LE(soul::tcp_connection_base::held_bytes_all_connections(), 10u << 20);
    BOOST_REQUIRE(step_until(*c.loop, [&] { return c[1].protocol->lost == 1; }));
    loop_stepping::step_for(*c.loop, 200);
    BOOST_CHECK(c.losses() == (std::vector<int>{0, 1, 1, 0}));
    BOOST_CHECK(c.dropped() == (std::vector<std::string>{"root/B", "root/C"}));
    BOOST_CHECK_LE(c.held_by_those_kept(), 10u << 20);
    BOOST_CHECK_EQUAL(c.logger->count(45, "Connection lost. Limit of bytes held by all connections exceeded"), 2);
}

// What a protocol keeps of a message still being read counts too: a peer that sends one
// message without end is dropped once all connections together hold too much, and a
// connection that holds less keeps working.
BOOST_AUTO_TEST_CASE(a_message_without_end_counts_against_the_shared_bound) {
    shared_limit limit(10u << 20);
    silent_peers c({"small"});
    c.send_megabytes(0, 1);
    loopback::tcp_pair pair;
    boost::shared_ptr<soul::plaintalk_protocol> reader = boost::make_shared<soul::plaintalk_protocol>();
    soul::make_protocol_connection(boost::make_shared<soul::singleton_factory>(reader, c.logger), pair.server,
                                   c.loop->get_shared_ptr(), nullptr, "endless");
    pair.server = INVALID_SOCKET;
    std::thread peer([&] {
        const std::string start = "tag {60000000}";
        send(pair.client, start.data(), static_cast<int>(start.size()), 0);
        const std::string block(1 << 20, 'm');
        for (int i = 0; i < 40; ++i)
            if (send(pair.client, block.data(), static_cast<int>(block.size()), 0) <= 0) break;
    });
    const bool dropped = step_until(
        *c.loop, [&] { return reader->get_connection() == nullptr; }, 60);
    if (!dropped) shutdown(pair.client, SD_BOTH);
    peer.join();
    BOOST_REQUIRE(dropped);
    BOOST_CHECK(c.logger->labels_of(20, "bytes held by all connections reached; closing this connection") ==
                (std::vector<std::string>{"root/endless"}));
    BOOST_CHECK_EQUAL(c[0].protocol->lost, 0);
}

namespace {

// The unsent bytes as the output blocks show them.
std::size_t pending_in_blocks(soul::tcp_connection_base const& tcp) {
    std::size_t total = 0;
    for (std::string const& block : tcp.write_blocks()) total += block.size();
    return total - std::min(tcp.write_start(), total);
}

}  // namespace

// The count of unsent bytes follows the output blocks through small writes, writes that grow a
// block, long strings that become blocks of their own, completions of part of a block or of
// several blocks, and the release at a loss.
BOOST_AUTO_TEST_CASE(the_pending_count_follows_the_output_blocks) {
    soul::asyncore loop;
    boost::shared_ptr<bookkeeping_connection> tcp = make_bookkeeping_connection(loop);
    enum action { write, write_string, complete, lose };
    struct step {
        action what;
        std::size_t bytes;
    };
    const step steps[] = {{write, 100},
                          {complete, 40},
                          {write, 8192},
                          {write_string, 70000},
                          {write, 10},
                          {complete, 8000},
                          {complete, 70100},
                          {complete, 1000},
                          {write_string, 100000},
                          {write, 5},
                          {complete, 50000},
                          {write, 300},
                          {lose, 0},
                          {write, 7}};
    std::size_t expected = 0;
    int index = 0;
    for (step const& s : steps) {
        BOOST_TEST_CONTEXT("step " << index++) {
            switch (s.what) {
            case write: {
                const std::string bytes = pattern(s.bytes, index);
                tcp->write(soul::buffer_range(bytes.data(), static_cast<unsigned>(bytes.size())));
                expected += s.bytes;
                break;
            }
            case write_string:
                tcp->write_string(pattern(s.bytes, index));
                expected += s.bytes;
                break;
            case complete:
                tcp->bytes_written(static_cast<int>(s.bytes));
                expected -= std::min(expected, s.bytes);
                break;
            case lose:
                tcp->connection_lost(boost::make_shared<std::runtime_error>("gone"));
                expected = 0;
                break;
            }
            BOOST_CHECK_EQUAL(tcp->pending_bytes(), pending_in_blocks(*tcp));
            BOOST_CHECK_EQUAL(tcp->pending_bytes(), expected);
        }
    }
}

// With a real transport and a peer that reads nothing for a while: writes queue behind one in
// flight, completions cover part of what was issued, and a loss releases what no write refers
// to; at every loop step the count agrees with the blocks.
BOOST_FIXTURE_TEST_CASE(the_pending_count_follows_writes_in_flight, connection_fixture) {
    set_buffer_size(connection().socket(), SO_SNDBUF, 16384);
    set_buffer_size(pair.client, SO_RCVBUF, 16384);
    boost::shared_ptr<soul::tcp_connection_base> tcp = connection().shared_from_this();
    int disagreements = 0;
    const auto agree = [&] {
        if (tcp->pending_bytes() != pending_in_blocks(*tcp)) ++disagreements;
    };
    const auto step_and_check = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            loop->process(5);
            agree();
        }
    };
    std::size_t sent = 0;
    protocol->send(pattern(200 * 1024, 1));
    sent += 200 * 1024;
    agree();
    step_and_check(5);
    BOOST_REQUIRE(tcp->write_in_flight());
    for (int i = 0; i < 50; ++i) {
        protocol->send(pattern(900 + static_cast<std::size_t>(i), i));
        sent += 900 + static_cast<std::size_t>(i);
        agree();
    }
    tcp->write_string(pattern(300 * 1024, 2));
    sent += 300 * 1024;
    agree();
    BOOST_CHECK_GT(tcp->pending_bytes(), 0u);
    // The peer takes a little at a time: each completion covers part of what is queued.
    std::size_t received = 0;
    std::vector<char> room(20000);
    for (int round = 0; round < 10; ++round) {
        const int got = recv(pair.client, room.data(), static_cast<int>(room.size()), 0);
        BOOST_REQUIRE_GT(got, 0);
        received += static_cast<std::size_t>(got);
        step_and_check(4);
    }
    BOOST_CHECK_LT(received, sent);
    BOOST_CHECK_GT(tcp->pending_bytes(), 0u);
    tcp->connection_lost(boost::make_shared<std::runtime_error>("gone"));
    agree();
    BOOST_CHECK_EQUAL(tcp->pending_bytes(), 0u);
    step_and_check(5);
    BOOST_CHECK_EQUAL(disagreements, 0);
}

namespace {

// Each connection writes a greeting longer than its socket takes, so that the bound has heard
// from all of them and each keeps a write in flight: what is written next stays with it.
void greet(silent_peers& c) {
    for (auto const& p : c.peers) p->protocol->send(pattern(256 * 1024, 5));
    loop_stepping::step_for(*c.loop, 50);
}

}  // namespace

// Many connections each keep a change below the report step to themselves, their peers
// reading nothing: together those changes would take the storage past the bound unseen. The
// bound holds for what the connections not dropped hold, after every write.
BOOST_AUTO_TEST_CASE(changes_below_the_report_step_count_against_the_shared_bound) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("P" + std::to_string(i));
    silent_peers c(names);
    greet(c);
    const auto held_by_those_kept = [&] { return c.held_by_those_kept(); };
    const std::size_t bound = held_by_those_kept() + names.size() * 20000;
    shared_limit limit(bound);
    // Each write adds a block of 50,000 bytes behind the write in flight: less than a step.
    const std::string reply = pattern(50000, 7);
    for (std::size_t i = 0; i < names.size(); ++i) {
        BOOST_TEST_CONTEXT("after the write of " << names[i]) {
            c[i].protocol->send(reply);
            loop_stepping::step_for(*c.loop, 10);
            BOOST_CHECK_LE(held_by_those_kept(), bound);
            BOOST_CHECK_LE(soul::tcp_connection_base::held_bytes_all_connections(), bound);
        }
    }
    const std::vector<int> lost = c.losses();
    const int dropped = static_cast<int>(std::count(lost.begin(), lost.end(), 1));
    BOOST_CHECK_GT(dropped, 0);
    BOOST_CHECK_LT(dropped, static_cast<int>(names.size()));
    BOOST_CHECK_EQUAL(c.logger->count(45, "Connection lost. Limit of bytes held by all connections exceeded"), dropped);
}

namespace {

// Threads that wait for each other at numbered stages; a wait that takes too long fails.
class stages {
public:
    explicit stages(int parties) : parties_(parties) {}
    // False when the others did not reach the stage in time.
    bool reach(int stage) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++reached_[stage];
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reached_[stage] >= parties_; });
    }

private:
    const int parties_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, int> reached_;
};

}  // namespace

// Connections on two loops, each on its own thread, grow at the same time by changes below the
// report step: the bound holds for what the connections not dropped hold once both are done.
BOOST_AUTO_TEST_CASE(connections_on_two_loops_keep_one_shared_bound) {
    const int per_loop = 20;
    std::vector<std::string> names;
    for (int i = 0; i < per_loop; ++i) names.push_back("L" + std::to_string(i));
    std::unique_ptr<silent_peers> sides[2];
    stages sync(3);
    std::unique_ptr<shared_limit> limit;
    bool on_time[2] = {true, true};
    std::mutex building;
    const std::string reply = pattern(50000, 11);
    const auto serve = [&](int side) {
        {
            // The test framework's checks, which the peers make, are not for threads: one side
            // builds at a time, and a failure leaves the side empty rather than ending a thread.
            std::lock_guard<std::mutex> one_side(building);
            try {
                sides[side].reset(new silent_peers(names));
            } catch (...) {
                sides[side].reset();
            }
        }
        const bool built = sides[side] != nullptr;
        if (built) greet(*sides[side]);
        // 1: made; 2: the bound is set; 3: all written; 4: drops served; 5: measured.
        on_time[side] = sync.reach(1) && sync.reach(2) && built;
        for (int i = 0; i < per_loop && on_time[side]; ++i) {
            (*sides[side])[i].protocol->send(reply);
            sides[side]->loop->process(0);
        }
        on_time[side] = sync.reach(3) && on_time[side];
        if (built) loop_stepping::step_for(*sides[side]->loop, 300);
        on_time[side] = sync.reach(4) && on_time[side];
        on_time[side] = sync.reach(5) && on_time[side];
        sides[side].reset();
    };
    const auto held_by_those_kept = [&] {
        std::size_t held = 0;
        for (auto const& side : sides) held += side->held_by_those_kept();
        return held;
    };
    std::thread first(serve, 0);
    std::thread second(serve, 1);
    bool in_time = sync.reach(1) && sides[0] && sides[1];
    std::size_t bound = 0;
    if (in_time) {
        bound = held_by_those_kept() + 2 * per_loop * 20000;
        limit.reset(new shared_limit(bound));
    }
    in_time = sync.reach(2) && sync.reach(3) && sync.reach(4) && in_time;
    if (in_time) {
        BOOST_CHECK_LE(held_by_those_kept(), bound);
        BOOST_CHECK_LE(soul::tcp_connection_base::held_bytes_all_connections(), bound);
        int dropped = 0;
        for (auto const& side : sides)
            for (int lost : side->losses()) dropped += lost;
        BOOST_CHECK_GT(dropped, 0);
    }
    sync.reach(5);
    first.join();
    second.join();
    BOOST_CHECK(in_time && on_time[0] && on_time[1]);
}

// What a loop step writes leaves at the step's end, in one write per connection.
namespace {

// Reads `count` bytes from the socket on a thread of its own while the test's thread does not
// step the loop; after 10 s it gives up and shuts the socket down, returning what came.
std::string receive_exactly(SOCKET s, std::size_t count) {
    std::string received;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread reader([&] {
        std::vector<char> room(65536);
        std::string got;
        while (got.size() < count) {
            const int n = recv(s, room.data(), static_cast<int>(std::min(room.size(), count - got.size())), 0);
            if (n <= 0) break;
            got.append(room.data(), static_cast<std::size_t>(n));
        }
        std::lock_guard<std::mutex> lock(mutex);
        received = got;
        done = true;
        finished.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) shutdown(s, SD_BOTH);
    }
    reader.join();
    return received;
}

// A served connection that answers every line its peer sends, in order: "big" with a reply of
// three mebibytes handed over as a string of its own, "bye" with "bye!" and a graceful close,
// any other line with the line and "!". The test's own writes count as replies too.
struct answering_fixture : connection_fixture {
    boost::shared_ptr<soul::tcp_win32_connection> tcp;
    std::size_t answered = 0;  // bytes of protocol->received already answered
    int replies = 0;
    std::string expected;  // every reply written, in order

    answering_fixture() {
        tcp = boost::dynamic_pointer_cast<soul::tcp_win32_connection>(connection().shared_from_this());
        BOOST_REQUIRE(tcp);
        protocol->on_data = [this](recording_protocol& p) {
            for (std::size_t end; (end = p.received.find('\n', answered)) != std::string::npos;) {
                const std::string request = p.received.substr(answered, end - answered);
                answered = end + 1;
                answer(request);
            }
        };
    }
    void answer(std::string const& request) {
        if (request == "big") {
            std::string reply = pattern(3 << 20, replies);
            count(reply);
            tcp->write_string(std::move(reply));
            return;
        }
        reply(request + "!\n");
        if (request == "bye") protocol->lose_connection();
    }
    void reply(std::string const& text) {
        count(text);
        protocol->send(text);
    }
    void count(std::string const& text) {
        ++replies;
        expected += text;
    }
    void peer_sends(std::string const& bytes) {
        BOOST_REQUIRE_EQUAL(send(pair.client, bytes.data(), static_cast<int>(bytes.size()), 0),
                            static_cast<int>(bytes.size()));
    }
    // Steps the loop until the connection is lost, the peer reading all the while; what the
    // peer read.
    std::string read_until_closed() {
        std::string received;
        std::thread peer([&] { received = net_test::receive_all(pair.client); });
        if (!step_until(
                *loop, [&] { return protocol->lost == 1; }, 60))
            shutdown(pair.client, SD_BOTH);
        peer.join();
        return received;
    }
    void use_small_buffers() {
        set_buffer_size(tcp->socket(), SO_SNDBUF, 16384);
        set_buffer_size(pair.client, SO_RCVBUF, 16384);
    }
};

// A way of making `replies` writes in one loop step.
struct step_writes {
    const char* name;
    int replies;
    std::function<void(answering_fixture&)> start;
};

std::ostream& operator<<(std::ostream& out, step_writes const& writes) {
    return out << writes.name;
}

const step_writes writes_of_one_step[] = {
    {"requests in one segment", 5, [](answering_fixture& f) { f.peer_sends("one\ntwo\nthree\nfour\nfive\n"); }},
    {"a request alone", 1, [](answering_fixture& f) { f.peer_sends("alone\n"); }},
    {"a posted task", 3,
     [](answering_fixture& f) {
         f.loop->run_on_main_thread(
             [&f] {
                 for (const char* text : {"task 1\n", "task 2\n", "task 3\n"}) f.reply(text);
             },
             "replies");
     }},
    {"a timed task", 2,
     [](answering_fixture& f) {
         f.loop->run_later([&f] { f.reply(pattern(3000, 1)), f.reply(pattern(5000, 2)); }, "replies", 0);
     }},
};

}  // namespace

// Each way, twice: the replies leave in one write issued before the step that made them
// returns, and the peer gets them without the loop stepping again.
BOOST_DATA_TEST_CASE(the_writes_of_one_step_leave_in_one_send_at_its_end, data::make(writes_of_one_step), writes) {
    answering_fixture f;
    std::size_t read = 0;
    for (int round = 1; round <= 2; ++round) {
        BOOST_TEST_CONTEXT("round " << round) {
            const int before = f.replies;
            writes.start(f);
            BOOST_REQUIRE(step_until(*f.loop, [&] { return f.replies > before; }));
            BOOST_CHECK_EQUAL(f.replies, before + writes.replies);
            BOOST_CHECK_EQUAL(f.tcp->writes_started(), static_cast<std::size_t>(round));
            const std::string wanted = f.expected.substr(read);
            BOOST_CHECK(receive_exactly(f.pair.client, wanted.size()) == wanted);
            read = f.expected.size();
        }
    }
    BOOST_CHECK_EQUAL(f.protocol->lost, 0);
}

// Replies of one step around a reply too large to go at once, and more while it goes: the peer
// gets them all in order, and "bye" closes only after the last.
BOOST_FIXTURE_TEST_CASE(replies_keep_their_order_across_one_too_large_to_go_at_once, answering_fixture) {
    use_small_buffers();
    peer_sends("a\nbig\nb\nc\n");
    BOOST_REQUIRE(step_until(*loop, [&] { return replies == 4; }));
    BOOST_CHECK(tcp->write_in_flight());
    loop_stepping::step_for(*loop, 50);
    peer_sends("d\nbig\ne\n");
    BOOST_REQUIRE(step_until(*loop, [&] { return replies == 7; }));
    peer_sends("f\nbye\n");
    BOOST_REQUIRE(step_until(*loop, [&] { return replies == 9; }));
    BOOST_CHECK_EQUAL(protocol->lost, 0);
    const std::string received = read_until_closed();
    BOOST_REQUIRE_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. Drained socket closed"), 1);
    BOOST_REQUIRE_EQUAL(received.size(), expected.size());
    BOOST_CHECK(received == expected);
}

// A peer that stops reading: once the socket takes no more, one write stays in flight and the
// replies of later steps wait behind it, with no further write; once the peer reads, every
// reply arrives in order.
BOOST_FIXTURE_TEST_CASE(replies_wait_behind_a_write_the_peer_does_not_take, answering_fixture) {
    use_small_buffers();
    const auto requests = [](int first, int count) {
        std::string text;
        for (int i = first; i < first + count; ++i)
            text += "request " + std::to_string(i) + std::string(600, static_cast<char>('a' + i % 26)) + "\n";
        return text;
    };
    int sent = 0;
    while (!tcp->write_in_flight() && sent < 4000) {
        peer_sends(requests(sent, 20));
        sent += 20;
        BOOST_REQUIRE(step_until(*loop, [&] { return replies == sent; }));
    }
    BOOST_REQUIRE(tcp->write_in_flight());
    const std::size_t writes = tcp->writes_started();
    for (int round = 0; round < 5; ++round) {
        peer_sends(requests(sent, 10));
        sent += 10;
        BOOST_REQUIRE(step_until(*loop, [&] { return replies == sent; }));
        loop_stepping::step_for(*loop, 20);
    }
    BOOST_CHECK_EQUAL(tcp->writes_started(), writes);
    BOOST_CHECK(tcp->write_in_flight());
    BOOST_CHECK_GT(tcp->pending_bytes(), 0u);
    BOOST_CHECK_EQUAL(protocol->lost, 0);
    peer_sends("bye\n");
    const std::string received = read_until_closed();
    BOOST_REQUIRE_EQUAL(protocol->lost, 1);
    BOOST_REQUIRE_EQUAL(received.size(), expected.size());
    BOOST_CHECK(received == expected);
}

namespace {

// A close asked for in the step that wrote the last reply: small, or too large to go at once.
struct close_after_write {
    const char* name;
    std::string requests;
    bool small_buffers;
};

std::ostream& operator<<(std::ostream& out, close_after_write const& c) {
    return out << c.name;
}

const close_after_write closes_after_write[] = {
    {"small replies", "one\ntwo\nbye\n", false},
    {"a large reply first", "big\nbye\n", true},
};

}  // namespace

BOOST_DATA_TEST_CASE(a_close_after_the_last_reply_sends_it_first, data::make(closes_after_write), c) {
    answering_fixture f;
    if (c.small_buffers) f.use_small_buffers();
    f.peer_sends(c.requests);
    const std::string received = f.read_until_closed();
    BOOST_REQUIRE_EQUAL(f.protocol->lost, 1);
    BOOST_CHECK_EQUAL(f.log().count(45, "Connection lost. Drained socket closed"), 1);
    BOOST_CHECK_EQUAL(f.log().count(95, "Socket is drained.  Closing it."), 1);
    BOOST_REQUIRE_EQUAL(received.size(), f.expected.size());
    BOOST_CHECK(received == f.expected);
}

// A write issued at a step's end that fails reaches the connection as a loss, once.
BOOST_FIXTURE_TEST_CASE(a_reply_that_cannot_be_sent_loses_the_connection_once, answering_fixture) {
    BOOST_REQUIRE_EQUAL(shutdown(tcp->socket(), SD_SEND), 0);
    peer_sends("late\n");
    BOOST_REQUIRE(step_until(*loop, [&] { return protocol->lost == 1; }));
    BOOST_CHECK_EQUAL(replies, 1);
    BOOST_CHECK_EQUAL(tcp->writes_started(), 1u);
    loop_stepping::step_for(*loop, 100);
    BOOST_CHECK_EQUAL(protocol->lost, 1);
    BOOST_CHECK_EQUAL(losses_logged(), 1);
    BOOST_CHECK_EQUAL(log().count(45, "Connection lost. tcp write: "), 1);
}
