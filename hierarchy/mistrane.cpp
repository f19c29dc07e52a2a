// mistrane: scripted cases against the feed receiver library on Boost.Test: the path store, the
// UDP reader's waits, the receiver's life cycle, live feed datagrams and the sharing of
// the process-wide store handle. It sends its datagrams to itself on UDP port 21190, which a
// renderer host with a feed plug-in would hold too.
#include <boost/test/unit_test.hpp>

#include <cstring>
#include <exception>
#include <ios>
#include <iostream>
#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/xtime.hpp>

#include "hierarchy/hierarchy.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "hierarchy/udp_client.hpp"
#include "pal/windows.h"
#include "soul/loop/asyncore.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/os/winsock_initializer.hpp"

namespace {

const int feed_port = 21190;

// Sleeps until 50 ms from now.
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

// Sleeps n times 50 ms.
[[maybe_unused]] void sleep_steps(int n) {
    for (int i = 0; i < n; ++i) sleep_50ms();
}

// A Windows socket (POSIX holds the name socket(), so WSASocketW makes it).
SOCKET make_socket(int type, int family, int protocol) {
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, 0);
    if (s == INVALID_SOCKET) throw std::ios_base::failure("Can't create socket");
    return s;
}

// One socket made by make_socket, shut down and closed when it goes.
class udp_socket : private boost::noncopyable {
public:
    udp_socket() : socket_(make_socket(SOCK_DGRAM, AF_INET, soul::net::protocol_number("udp"))) {}
    ~udp_socket() {
        shutdown(socket_, SD_BOTH);
        closesocket(socket_);
    }

    void send_to(const char* data, int length, int flags, const sockaddr* address, int address_length) {
        if (sendto(socket_, data, length, flags, address, address_length) < length)
            throw soul::net::socket_error("Couldn't send through socket", WSAGetLastError());
    }

private:
    SOCKET socket_;
};

// The host's IPv4 address and the port.
sockaddr_in make_sockaddr(const char* host, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    soul::net::set_host_address(address, host);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

// Sends the text to the feed's port on this machine between two pauses. A failure is written to
// the standard error stream and returned as false: a sender thread hands it to the main thread,
// which checks.
bool send_udp(const char* text) {
    sleep_50ms();
    bool sent = false;
    try {
        soul::net::winsock_initializer winsock;
        udp_socket s;
        const sockaddr_in to = make_sockaddr("localhost", feed_port);
        s.send_to(text, static_cast<int>(std::strlen(text)), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        sent = true;
    } catch (std::exception const& failure) {
        std::cerr << "Exception thrown on thread: " << failure.what() << "\n";
    } catch (...) {
        std::cerr << "Exception thrown on thread: unknown exception\n";
    }
    sleep_50ms();
    return sent;
}

bool send_hello() {
    return send_udp("hello");
}

bool send_put(std::string const& key, std::string const& value) {
    return send_udp(("put:\n    " + key + ": " + value + "\n").c_str());
}

// One round of reads with their time limits: nothing within 100 ms, the datagram sent meanwhile
// within 200 ms, then nothing again. The buffer outlives the client: the last read of a round
// stays in progress into the next round, whose first read takes it up.
void read_round(udp_client& client, char (&buffer)[256]) {
    int read_count = client.read(buffer, sizeof buffer, boost::xtime{0, 100000});
    BOOST_CHECK(read_count < 0);
    bool sent = false;  // written by the sender thread, read once it has been joined
    boost::thread_group senders;
    senders.create_thread([&sent] { sent = send_hello(); });
    read_count = client.read(buffer, sizeof buffer, boost::xtime{0, 200000});
    BOOST_CHECK(read_count > 0);
    read_count = client.read(buffer, sizeof buffer, boost::xtime{0, 200000});
    BOOST_CHECK(read_count < 0);
    senders.join_all();
    BOOST_CHECK_MESSAGE(sent, "the sender thread could not send");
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
        char buffer[256];
        udp_client client(core, feed_port);
        read_round(client, buffer);
        read_round(client, buffer);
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

// The value at the path in the receiver's store, read under its mutex as every reader of the
// store reads it: the receive thread may be storing meanwhile.
std::string stored(receiver& r, const char* path) {
    boost::mutex::scoped_lock lock(r.mutex);
    return r.cache.get(path);
}

void receiver_live_test() {
    receiver r;
    sleep_50ms();
    BOOST_CHECK(send_udp("put:\n  yaml:\n    is: nice\n  another: test\n"));
    BOOST_CHECK_EQUAL(stored(r, "/another"), "test");
    BOOST_CHECK_EQUAL(stored(r, "/yaml/is"), "nice");
    BOOST_CHECK_EQUAL(stored(r, "/hello"), "");
    BOOST_CHECK(send_udp("put:\n  hello: world\n  yaml:\n    is: cool\n"));
    BOOST_CHECK_EQUAL(stored(r, "/another"), "test");
    BOOST_CHECK_EQUAL(stored(r, "/yaml/is"), "cool");
    BOOST_CHECK_EQUAL(stored(r, "/hello"), "world");
    BOOST_CHECK(send_udp("update:\n  hello: there\n"));
    BOOST_CHECK_EQUAL(stored(r, "/hello"), "world");
}

void cache_test() {
    {
        hierarchy_cache cache1;
        BOOST_CHECK_EQUAL(cache1.get("/hello"), "");
        BOOST_CHECK(send_put("hello", "buddy"));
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

int main(int argc, char* argv[]) {
    return boost::unit_test::unit_test_main(&init_mistrane, argc, argv);
}
