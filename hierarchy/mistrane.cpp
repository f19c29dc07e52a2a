// mistrane: scripted cases against the feed receiver library on Boost.Test: the path store, the
// UDP reader's waits, the receiver's life cycle, live feed datagrams and the sharing of
// the process-wide store handle. It sends its datagrams to itself on UDP port 21190, which a
// renderer host with a feed plug-in would hold too.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/xtime.hpp>

#include "feed_test_support.hpp"
#include "hierarchy/hierarchy.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "hierarchy/udp_client.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/winsock_initializer.hpp"

namespace {

const int feed_port = 21190;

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

// Sends the text to the feed's port between two pauses. A failure is written to the standard
// error stream and returned as false: a sender thread hands it to the main thread, which checks.
bool send_udp(const char* text) {
    sleep_50ms();
    bool sent = false;
    try {
        soul::net::winsock_initializer winsock;
        feed_test::sender s;
        s.send(text, feed_port);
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

// One read as the receiver reads, into the round's buffer: nothing within 100 ms, the datagram
// sent meanwhile within 200 ms, then nothing again.
void read_round(soul::asyncore& core, udp_client& client, std::vector<char>& buffer) {
    BOOST_CHECK(!feed_test::read_datagram(core, client, buffer, std::chrono::milliseconds(100)));
    bool sent = false;  // written by the sender thread, read once it has been joined
    boost::thread_group senders;
    senders.create_thread([&sent] { sent = send_hello(); });
    BOOST_CHECK(feed_test::read_datagram(core, client, buffer, std::chrono::milliseconds(200)));
    BOOST_CHECK(client.bytes_read() > 0);
    BOOST_CHECK(!feed_test::read_datagram(core, client, buffer, std::chrono::milliseconds(200)));
    senders.join_all();
    BOOST_CHECK_MESSAGE(sent, "the sender thread could not send");
}

// The store of a live receiver (which takes its lock for the read).
std::string stored(receiver& r, const char* path) {
    return r.get(path);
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
        std::vector<char> buffer(256);
        udp_client client(core, feed_port);
        read_round(core, client, buffer);
        read_round(core, client, buffer);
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
