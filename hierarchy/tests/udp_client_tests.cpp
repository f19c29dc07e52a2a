// Tests of the UDP datagram reader on a port of the system's choice: time limits in its unit
// (the nanosecond field counts as microseconds), a read that outlives its limit, datagrams
// that are empty or longer than the buffer, a second bind, destruction with a read pending.
#include <boost/test/unit_test.hpp>

#include <cstring>
#include <memory>
#include <string>

#include <chrono>
#include <thread>

#include "feed_test_support.hpp"
#include "hierarchy/udp_client.hpp"
#include "soul/asyncore.hpp"
#include "soul/socket_error.hpp"

namespace {

boost::xtime limit(int sec, int nsec) {
    boost::xtime wait;
    wait.sec = sec;
    wait.nsec = nsec;
    return wait;
}

unsigned short bound_port(udp_client& client) {
    sockaddr_in address;
    int length = sizeof address;
    BOOST_REQUIRE_EQUAL(getsockname(client.socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin_port);
}

struct loop_and_client {
    soul::asyncore core;
    udp_client client{core, 0};
    unsigned short port = bound_port(client);
    feed_test::sender sender;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(reads_wait_in_their_unit_and_a_sender_is_read_once, loop_and_client) {
    char buffer[256];
    for (int round = 0; round < 2; ++round) {
        BOOST_TEST(client.read(buffer, 256, limit(0, 100000)) < 0);  // 100 ms, nothing sent
        std::thread later([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sender.send("hello", port);
        });
        const int count = client.read(buffer, 256, limit(0, 200000));  // 200 ms
        later.join();
        BOOST_TEST(count == 5);
        BOOST_TEST(std::string(buffer, 5) == "hello");
        BOOST_TEST(client.read(buffer, 256, limit(0, 200000)) < 0);
    }
}

BOOST_FIXTURE_TEST_CASE(a_read_after_a_time_out_fills_the_buffer_of_the_call_that_waits, loop_and_client) {
    {
        // The buffer of the call that timed out is gone before the datagram arrives.
        std::unique_ptr<char[]> first(new char[64]);
        BOOST_TEST(client.read(first.get(), 64, limit(0, 10000)) < 0);
    }
    sender.send("late datagram", port);
    char second[64] = {};
    const int count = client.read(second, 64, limit(2, 0));
    BOOST_TEST(count == 13);
    BOOST_TEST(std::string(second, 13) == "late datagram");
}

BOOST_FIXTURE_TEST_CASE(empty_and_overlong_datagrams, loop_and_client) {
    feed_test::clog_capture log;
    char buffer[16];
    sender.send("", port);
    BOOST_TEST(client.read(buffer, 16, limit(2, 0)) == 0);
    BOOST_TEST(log.text() == "Bad UDP packet transfer in Brontel receiver.\n");
    const std::string longer(100, 'x');
    sender.send(longer, port);
    std::memset(buffer, 0, sizeof buffer);
    BOOST_TEST(client.read(buffer, 16, limit(2, 0)) == 16);
    BOOST_TEST(std::string(buffer, 16) == longer.substr(0, 16));
    BOOST_TEST(client.request.error == static_cast<DWORD>(ERROR_MORE_DATA));
}

BOOST_AUTO_TEST_CASE(a_bound_port_refuses_a_second_client_until_the_first_is_gone) {
    soul::asyncore core;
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
        char buffer[8];
        BOOST_TEST(first.read(buffer, 8, limit(0, 10000)) < 0);
    }
    udp_client third(core, port);
    BOOST_TEST(bound_port(third) == port);
}
