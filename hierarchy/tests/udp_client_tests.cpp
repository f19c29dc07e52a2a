// Tests of the UDP datagram reader on a port of the system's choice, read as the receiver reads:
// a read waits through the loop, one that outlives its wait takes the next datagram, datagrams
// that are empty or longer than the buffer, a second bind, destruction with a read pending.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "feed_test_support.hpp"
#include "hierarchy/udp_client.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/socket_error.hpp"

namespace {

unsigned short bound_port(udp_client& client) {
    sockaddr_in address;
    int length = sizeof address;
    BOOST_REQUIRE_EQUAL(getsockname(client.socket_handle(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
}

struct loop_and_client {
    soul::asyncore core;
    std::vector<char> buffer = std::vector<char>(256);  // outlives the client's reads
    udp_client client{core, 0};
    unsigned short port = bound_port(client);
    feed_test::sender sender;

    bool read_within(int milliseconds) {
        return feed_test::read_datagram(core, client, buffer, std::chrono::milliseconds(milliseconds));
    }
    std::string datagram() const { return std::string(buffer.data(), client.bytes_read()); }
};

}  // namespace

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
    BOOST_TEST(client.bytes_read() == 0u);
    buffer.assign(16, '\0');
    const std::string longer(100, 'x');
    sender.send(longer, port);
    BOOST_REQUIRE(read_within(5000));
    BOOST_TEST(client.bytes_read() == 16u);
    BOOST_TEST(datagram() == longer.substr(0, 16));
    BOOST_TEST(client.read_error() == static_cast<DWORD>(ERROR_MORE_DATA));
}

BOOST_AUTO_TEST_CASE(a_bound_port_refuses_a_second_client_until_the_first_is_gone) {
    soul::asyncore core;
    std::vector<char> buffer(8);
    unsigned short port = 0;
    {
        udp_client first(core, 0);
        port = bound_port(first);
        try {
            udp_client second(core, port);
            BOOST_ERROR("a second client bound the port");
        } catch (soul::net::bind_failed const& failure) {
            BOOST_TEST(std::string(failure.what()).rfind("bind failed", 0) == 0);
        }
        // Destroyed with a read pending.
        BOOST_TEST(!feed_test::read_datagram(core, first, buffer, std::chrono::milliseconds(10)));
    }
    udp_client third(core, port);
    BOOST_TEST(bound_port(third) == port);
}
