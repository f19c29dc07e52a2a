// Tests of the UDP datagram reader on a port of the system's choice: the timed read (its time
// limit on both sides, a read left in progress by a time-out, a transfer of no bytes), reads
// started and waited for as the receiver does (datagrams that are empty or longer than the
// buffer, the sender's address), a second bind, destruction with a read pending, a refused
// receive buffer size.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "feed_test_support.hpp"
#include "hierarchy/udp_client.hpp"
#include "refused_receive_buffer.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/socket_error.hpp"
#include "support/captured_stream.hpp"

namespace {

unsigned short bound_port(SOCKET s) {
    sockaddr_in address;
    int length = sizeof address;
    BOOST_REQUIRE_EQUAL(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
}

typedef std::chrono::steady_clock clock_type;

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct loop_and_client {
    soul::asyncore core;
    std::vector<char> buffer = std::vector<char>(256);  // outlives the client's reads
    udp_client client{core, 0};
    unsigned short port = bound_port(client.socket_handle());
    feed_test::sender sender;

    // A read started and waited for as the receiver does.
    bool read_within(int milliseconds) {
        return feed_test::read_datagram(core, client, buffer, std::chrono::milliseconds(milliseconds));
    }
    // The timed read into the buffer.
    int timed_read(boost::xtime const& wait) {
        return client.read(buffer.data(), static_cast<int>(buffer.size()), wait);
    }
    std::string datagram() const { return std::string(buffer.data(), client.request().bytes()); }
};

}  // namespace

BOOST_AUTO_TEST_CASE(the_time_limit_of_a_wait) {
    const std::int64_t low_bits = std::int64_t(1) << 32;
    const struct {
        std::int64_t sec;
        std::int32_t nsec;
        DWORD milliseconds;
    } cases[] = {
        {0, 100000, 100},  // the nanoseconds count as microseconds
        {0, 200000, 200},
        {0, 999, 0},  // divided toward zero
        {1, 0, 1000},
        {2, 999999, 2999},
        {low_bits + 3, 0, 3000},  // the low 32 bits of the seconds
        {5, -500000, 4500},
        {0, -5000, 0},               // below 0: no wait
        {5000000, 0, INFINITE - 1},  // beyond what a limit holds: the longest finite one
        {-1, 0, INFINITE - 1},       // -1 has all 32 low bits set
    };
    for (auto const& c : cases) {
        boost::xtime wait;
        wait.sec = c.sec;
        wait.nsec = c.nsec;
        BOOST_TEST(udp_client::wait_milliseconds(wait) == c.milliseconds, c.sec << " s " << c.nsec << " ns");
    }
}

// The exerciser's round: nothing within 100 ms (and the read does wait that long), the datagram
// sent 50 ms later within a longer limit (and as soon as it arrives), then nothing again.
BOOST_FIXTURE_TEST_CASE(a_timed_read_waits_its_limit_and_no_longer_than_its_datagram, loop_and_client) {
    for (int round = 0; round < 2; ++round) {
        auto start = clock_type::now();
        BOOST_TEST(timed_read(boost::xtime{0, 100000}) == -1);
        BOOST_TEST(milliseconds_since(start) >= 95.0);
        std::thread later([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sender.send("hello", port);
        });
        start = clock_type::now();
        const int count = timed_read(boost::xtime{5, 0});
        const double waited = milliseconds_since(start);
        later.join();
        BOOST_TEST(count == 5);
        BOOST_TEST(datagram() == "hello");
        BOOST_TEST(waited < 2500.0);
        start = clock_type::now();
        BOOST_TEST(timed_read(boost::xtime{0, 200000}) == -1);
        BOOST_TEST(milliseconds_since(start) >= 195.0);
    }
}

// A read that outlived its limit is taken up by the next call, which returns the datagram that
// arrived into the first call's buffer and leaves its own alone.
BOOST_FIXTURE_TEST_CASE(a_timed_read_after_a_time_out_returns_the_datagram_of_the_pending_read, loop_and_client) {
    char later_buffer[16];
    std::memset(later_buffer, '-', sizeof later_buffer);
    BOOST_TEST(timed_read(boost::xtime{0, 10000}) == -1);
    BOOST_TEST(!client.request().idle());
    sender.send("late datagram", port);
    BOOST_TEST(client.read(later_buffer, sizeof later_buffer, boost::xtime{5, 0}) == 13);
    BOOST_TEST(std::string(buffer.data(), 13) == "late datagram");
    BOOST_TEST(std::string(later_buffer, sizeof later_buffer) == std::string(sizeof later_buffer, '-'));
}

// A transfer of no bytes is reported on the standard log stream and returned as 0; a datagram
// longer than the buffer fills it and is returned without a report.
BOOST_FIXTURE_TEST_CASE(a_timed_read_of_no_bytes_is_reported, loop_and_client) {
    const struct {
        std::string datagram;
        std::size_t room;
        int count;
        std::string logged;
    } cases[] = {
        {"", 256, 0, "Bad UDP packet transfer in Brontel receiver.\n"},
        {"x", 256, 1, ""},
        {std::string(100, 'y'), 16, 16, ""},
    };
    for (auto const& c : cases) {
        captured_stream log(std::clog);
        buffer.assign(c.room, '\0');
        sender.send(c.datagram, port);
        BOOST_TEST(timed_read(boost::xtime{5, 0}) == c.count, c.datagram.size() << " bytes");
        BOOST_TEST(log.text() == c.logged);
    }
}

BOOST_FIXTURE_TEST_CASE(a_read_waits_for_its_datagram_and_a_sender_is_read_once, loop_and_client) {
    for (int round = 0; round < 2; ++round) {
        BOOST_TEST(!read_within(100));  // nothing sent
        std::thread later([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sender.send("hello", port);
        });
        const bool read = read_within(5000);
        later.join();
        BOOST_TEST(read);
        BOOST_TEST(datagram() == "hello");
        BOOST_TEST(!read_within(100));
    }
}

BOOST_FIXTURE_TEST_CASE(a_read_that_outlives_its_wait_takes_the_next_datagram, loop_and_client) {
    BOOST_TEST(!read_within(10));
    sender.send("late datagram", port);
    BOOST_TEST(read_within(5000));
    BOOST_TEST(datagram() == "late datagram");
}

BOOST_FIXTURE_TEST_CASE(empty_and_overlong_datagrams, loop_and_client) {
    sender.send("", port);
    BOOST_REQUIRE(read_within(5000));
    BOOST_TEST(client.request().bytes() == 0u);
    buffer.assign(16, '\0');
    const std::string longer(100, 'x');
    sender.send(longer, port);
    BOOST_REQUIRE(read_within(5000));
    BOOST_TEST(client.request().bytes() == 16u);
    BOOST_TEST(datagram() == longer.substr(0, 16));
    BOOST_TEST(client.request().error() == static_cast<DWORD>(ERROR_MORE_DATA));
}

// Each datagram comes with the address it came from, also one longer than the buffer.
BOOST_FIXTURE_TEST_CASE(a_read_knows_the_sender_of_its_datagram, loop_and_client) {
    BOOST_TEST(client.sender().sin_family == 0);
    feed_test::sender other;
    const struct {
        feed_test::sender* from;
        std::string datagram;
    } cases[] = {{&sender, "one"}, {&other, "two"}, {&sender, std::string(300, 'z')}};
    for (auto const& c : cases) {
        c.from->send(c.datagram, port);
        BOOST_REQUIRE(read_within(5000));
        BOOST_TEST(client.sender().sin_family == AF_INET);
        BOOST_TEST(ntohl(client.sender().sin_addr.s_addr) == INADDR_LOOPBACK);
        BOOST_TEST(ntohs(client.sender().sin_port) == bound_port(c.from->socket_handle()));
    }
}

BOOST_AUTO_TEST_CASE(a_bound_port_refuses_a_second_client_until_the_first_is_gone) {
    soul::asyncore core;
    std::vector<char> buffer(8);
    unsigned short port = 0;
    {
        udp_client first(core, 0);
        port = bound_port(first.socket_handle());
        try {
            udp_client second(core, port);
            BOOST_ERROR("a second client bound the port");
        } catch (soul::net::bind_failed const& failure) {
            // One line that names the port, what holds it and how to find it.
            const std::string text = failure.what();
            const std::string number = std::to_string(port);
            BOOST_TEST(text.rfind("bind failed on UDP port " + number + ": ", 0) == 0, text);
            BOOST_TEST(text.find("Another program on this machine holds UDP port " + number) != std::string::npos,
                       text);
            BOOST_TEST(text.find("ss -ulpn 'sport = :" + number + "'") != std::string::npos, text);
            BOOST_TEST(text.find_first_of("\r\n") == std::string::npos, text);
        }
        // Destroyed with a read pending.
        BOOST_TEST(first.read(buffer.data(), static_cast<int>(buffer.size()), boost::xtime{0, 10000}) == -1);
    }
    udp_client third(core, port);
    BOOST_TEST(bound_port(third.socket_handle()) == port);
}

// A refused receive buffer size is written once to the log and is not fatal: the socket binds
// and reads. With the size granted, nothing is written.
BOOST_AUTO_TEST_CASE(a_refused_receive_buffer_size_is_only_logged) {
    const struct {
        bool refused;
        const char* logged;
    } cases[] = {{true, " setsockopt(SO_RCVBUF) failed\n"}, {false, ""}};
    for (auto const& c : cases) {
        soul::asyncore core;
        std::vector<char> buffer(16);
        captured_stream log(std::clog);
        feed_test::refuse_receive_buffer(c.refused);
        udp_client client(core, 0);
        feed_test::refuse_receive_buffer(false);
        BOOST_TEST(log.text() == c.logged, "refused: " << c.refused);
        feed_test::sender sender;
        sender.send("bound", bound_port(client.socket_handle()));
        BOOST_TEST(client.read(buffer.data(), static_cast<int>(buffer.size()), boost::xtime{5, 0}) == 5);
        BOOST_TEST(std::string(buffer.data(), 5) == "bound");
    }
}
