// mistrane: scripted cases against the feed receiver library on Boost.Test: the path store, the
// UDP reader's time limits, the receiver's life cycle, live feed datagrams and the sharing of
// the process-wide store handle. It sends its datagrams to itself on UDP port 21190, which a
// renderer host with a feed plug-in would hold too.
#include <boost/test/unit_test.hpp>

#include <cstring>
#include <exception>
#include <iostream>
#include <ios>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/xtime.hpp>

#include "hierarchy/hierarchy.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "hierarchy/udp_client.hpp"
#include "soul/asyncore.hpp"
#include "soul/socket_error.hpp"
#include "soul/socket_functions.hpp"
#include "soul/winsock_initializer.hpp"

namespace {

const int feed_port = 21190;

SOCKET make_socket(int type, int family, int protocol) {
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, 0);
    if (s == INVALID_SOCKET) throw std::ios_base::failure("Can't create socket");
    return s;
}

class udp_socket {
public:
    udp_socket() : s_(make_socket(SOCK_DGRAM, AF_INET, soul::net::protocol_number("udp"))) {}
    ~udp_socket() {
        shutdown(s_, SD_BOTH);
        closesocket(s_);
    }
    udp_socket(udp_socket const&) = delete;
    udp_socket& operator=(udp_socket const&) = delete;

    void send_to(const char* data, int length, int flags, const sockaddr* address, int address_length) {
        if (sendto(s_, data, length, flags, address, address_length) < length)
            throw soul::net::socket_error("Couldn't send through socket", WSAGetLastError());
    }

private:
    SOCKET s_;
};

sockaddr_in make_sockaddr(const char* host, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    soul::net::set_host_address(address, host);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

void sleep_50ms() {
    boost::xtime until;
    boost::xtime_get(&until, boost::TIME_UTC_);
    until.nsec += 50000000;
    if (until.nsec >= 1000000000) {
        until.nsec -= 1000000000;
        ++until.sec;
    }
    boost::thread::sleep(until);
}

void send_udp(const char* text) {
    sleep_50ms();
    try {
        soul::net::winsock_initializer winsock;
        udp_socket s;
        const sockaddr_in to = make_sockaddr("localhost", feed_port);
        s.send_to(text, static_cast<int>(std::strlen(text)), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } catch (std::exception const& failure) {
        std::cerr << "Exception thrown on thread: " << failure.what() << "\n";
    }
    sleep_50ms();
}

void send_hello() { send_udp("hello"); }

void send_put(std::string const& key, std::string const& value) {
    send_udp(("put:\n    " + key + ": " + value + "\n").c_str());
}

boost::xtime wait_of(int nsec) {
    boost::xtime wait;
    wait.sec = 0;
    wait.nsec = nsec;
    return wait;
}

void read_round(udp_client& client) {
    char buffer[256];
    int read_count = client.read(buffer, 256, wait_of(100000));  // 100 ms
    BOOST_CHECK(read_count < 0);
    boost::thread_group senders;
    senders.create_thread(&send_hello);
    read_count = client.read(buffer, 256, wait_of(200000));  // 200 ms
    BOOST_CHECK(read_count > 0);
    read_count = client.read(buffer, 256, wait_of(200000));
    BOOST_CHECK(read_count < 0);
    senders.join_all();
}

// The store of a live receiver, read under its lock.
std::string stored(receiver& r, const char* path) {
    boost::mutex::scoped_lock lock(r.mutex);
    return r.cache.get(path);
}

void scoped_hierarchy_test() {
    hierarchy hier, hier2;
    hier.put("hello", "world");
    BOOST_CHECK_EQUAL(hier.get("hello"), "world");
    BOOST_CHECK_EQUAL(hier2.get("hello"), "");
}

void read_udp_test() {
    try {
        soul::asyncore core;
        udp_client client(core, feed_port);
        read_round(client);
        read_round(client);
    } catch (std::exception const&) {
        BOOST_REQUIRE_MESSAGE(false, "could not bind port " + boost::lexical_cast<std::string>(feed_port) +
                                         "\n\n  Make sure nuv is not running while excuting these tests.\n"
                                         "  Both nuv and these unit tests try to bind the same ports.\n"
                                         "  If nuv is running, these tests will always fail.\n");
    }
}

void receiver_test() {
    receiver r;
    sleep_50ms();
}

void receiver_live_test() {
    receiver r;
    sleep_50ms();
    send_udp("put:\n  yaml:\n    is: nice\n  another: test\n");
    BOOST_CHECK_EQUAL(stored(r, "/another"), "test");
    BOOST_CHECK_EQUAL(stored(r, "/yaml/is"), "nice");
    BOOST_CHECK_EQUAL(stored(r, "/hello"), "");
    send_udp("put:\n  hello: world\n  yaml:\n    is: cool\n");
    BOOST_CHECK_EQUAL(stored(r, "/another"), "test");
    BOOST_CHECK_EQUAL(stored(r, "/yaml/is"), "cool");
    BOOST_CHECK_EQUAL(stored(r, "/hello"), "world");
    send_udp("update:\n  hello: there\n");
    BOOST_CHECK_EQUAL(stored(r, "/hello"), "world");
}

void cache_test() {
    {
        hierarchy_cache cache1;
        BOOST_CHECK_EQUAL(cache1.get("/hello"), "");
        send_put("hello", "buddy");
        BOOST_CHECK_EQUAL(cache1.get("/hello"), "buddy");
        {
            hierarchy_cache cache2;
            BOOST_CHECK_EQUAL(cache2.get("/hello"), "buddy");
        }
    }
    hierarchy_cache cache1;
    BOOST_CHECK_EQUAL(cache1.get("/hello"), "");
}

bool init_mistrane() {
    boost::unit_test::test_suite& master = boost::unit_test::framework::master_test_suite();
    master.p_name.value = "mistrane";
    master.add(BOOST_TEST_CASE(&scoped_hierarchy_test));
    master.add(BOOST_TEST_CASE(&read_udp_test));
    master.add(BOOST_TEST_CASE(&receiver_test));
    master.add(BOOST_TEST_CASE(&receiver_live_test));
    master.add(BOOST_TEST_CASE(&cache_test));
    return true;
}

}  // namespace

int main(int argc, char* argv[]) { return boost::unit_test::unit_test_main(&init_mistrane, argc, argv); }
