// Tests of the feed receiver and the process-wide store handle over real UDP on loopback, on the
// feed's port 21190: datagrams applied to the store, datagrams of the wrong shape, truncated or
// hostile ones skipped with the thread going on, stopping, sharing and rebuilding the receiver.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feed_test_support.hpp"
#include "support/captured_stream.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "soul/socket_error.hpp"
#include "soul/winsock_initializer.hpp"

namespace {

std::string read_value(receiver& r, std::string const& path) {
    boost::mutex::scoped_lock lock(r.mutex);
    return r.cache.get(path);
}

// Waits (at most 5 s) until the path holds the value; true when it does.
template <class Read>
bool eventually(Read const& read, std::string const& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read() != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Sends a datagram, then a marker datagram, and waits until the marker is stored: the receive
// thread handles datagrams in order, so the first one has been handled by then.
struct live_receiver {
    soul::net::winsock_initializer winsock;
    receiver r;
    feed_test::sender sender;
    int markers = 0;

    void send_and_settle(std::string const& datagram) {
        sender.send(datagram, receiver::port);
        const std::string marker = std::to_string(++markers);
        sender.send("put:\n  marker: " + marker + "\n", receiver::port);
        BOOST_REQUIRE(eventually([this] { return read_value(r, "/marker"); }, marker));
    }
    std::string get(std::string const& path) { return read_value(r, path); }
};

// n TABs in their escaped form.
std::string tabs(int n) {
    std::string result;
    for (int i = 0; i < n; ++i) result += "\\t";
    return result;
}

// A document as deep as a datagram allows: each level one space deeper than its parent.
std::string deep_document(int levels, std::string& path) {
    std::string text = "put:\n";
    path.clear();
    for (int level = 1; level <= levels; ++level) {
        text += std::string(static_cast<std::size_t>(level), ' ') + "k:\n";
        path += "/k";
    }
    text += std::string(static_cast<std::size_t>(levels + 1), ' ') + "v: deep\n";
    path += "/v";
    return text;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(datagrams_store_their_put_leaves_by_path, live_receiver) {
    const struct {
        const char* datagram;
        std::vector<std::pair<const char*, const char*>> values;
    } steps[] = {
        {"put:\n  yaml:\n    is: nice\n  another: test\n",
         {{"/yaml/is", "nice"}, {"/another", "test"}, {"/hello", ""}}},
        {"put:\n  hello: world\n  yaml:\n    is: cool\n",
         {{"/another", "test"}, {"/yaml/is", "cool"}, {"/hello", "world"}}},
        {"update:\n  hello: there\n", {{"/hello", "world"}}},
        {"put:\n  /rooted: 1\n  n:\n    /deeper: 2\n", {{"/rooted", "1"}, {"/n//deeper", "2"}}},
        {"put:\n  \"q k\": \"a\\tb\"\n  \xc3\xa6: \xc3\xb8\n", {{"/q k", "a\tb"}, {"/\xc3\xa6", "\xc3\xb8"}}},
    };
    captured_stream log(std::clog);
    for (auto const& step : steps) {
        send_and_settle(step.datagram);
        for (auto const& value : step.values)
            BOOST_TEST(get(value.first) == value.second, step.datagram << value.first);
    }
    BOOST_TEST(log.text() == "");
}

BOOST_FIXTURE_TEST_CASE(datagrams_of_the_wrong_shape_are_reported_and_skipped, live_receiver) {
    send_and_settle("put:\n  price: 1\n");
    // A payload of 40961 bytes whose first 40960 parse whole, cutting the last value short.
    std::string truncated = "put:\n";
    const std::string last = "  price: 53.125\n";
    while (truncated.size() + 11 < receiver::datagram_size - 13) truncated += "  pad: xxx\n";
    truncated += std::string(receiver::datagram_size - 13 - truncated.size(), '\n');
    truncated += last;  // the cut falls after "  price: 53.1"
    BOOST_REQUIRE(truncated.size() > receiver::datagram_size);
    const struct {
        std::string datagram;
        std::string report;
    } cases[] = {
        {"put: 2\n", "Brontel UDP packet ignored: its \"put\" holds no mapping\n"},
        {"put:\n  price 3\n\x1b[2J", "Bad YAML received in Brontel UDP packet: \"put:\\n  price 3\\n\\x1b[2J\"\n"},
        {"", "Bad YAML received in Brontel UDP packet: \"\"\n"},
        {"put:\n  price: 5\n" + std::string(2000, '\t'),
         "Bad YAML received in Brontel UDP packet: \"put:\\n  price: 5\\n" + tabs(24) + "\"...1936 bytes...\"" +
             tabs(40) + "\"\n"},
        {truncated, "Brontel UDP packet longer than 40960 bytes ignored\n"},
    };
    for (auto const& c : cases) {
        captured_stream log(std::clog);
        send_and_settle(c.datagram);
        BOOST_TEST(get("/price") == "1");
        BOOST_TEST(log.text() == c.report);
    }
    send_and_settle("put:\n  price: 4\n");
    BOOST_TEST(get("/price") == "4");
}

BOOST_FIXTURE_TEST_CASE(a_datagram_nested_as_deep_as_it_can_be_is_stored, live_receiver) {
    std::string path;
    const std::string deepest = deep_document(281, path);
    BOOST_REQUIRE(deepest.size() <= receiver::datagram_size);
    BOOST_REQUIRE(deep_document(282, path).size() > receiver::datagram_size);
    deep_document(281, path);
    send_and_settle(deepest);
    BOOST_TEST(get(path) == "deep");
}

BOOST_AUTO_TEST_CASE(a_receiver_without_traffic_stops_at_once_and_frees_the_port) {
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        { receiver r; }
        // Far below the thread's 10 s wait: the destructor wakes it.
        BOOST_TEST((std::chrono::steady_clock::now() - start < std::chrono::seconds(5)));
    }
    receiver r;
    r.notify();
    r.notify();
}

BOOST_AUTO_TEST_CASE(store_handles_share_one_receiver_and_the_last_one_ends_it) {
    soul::net::winsock_initializer winsock;
    feed_test::sender sender;
    {
        hierarchy_cache cache1;
        BOOST_TEST(cache1.get("/hello") == "");
        sender.send("put:\n    hello: buddy\n", receiver::port);
        BOOST_TEST(eventually([&] { return cache1.get("/hello"); }, "buddy"));
        hierarchy_cache cache2;
        BOOST_TEST(cache2.get("/hello") == "buddy");
        hierarchy_cache copy(cache2);
        copy = cache1;
        BOOST_TEST(copy.get("/hello") == "buddy");
        // The port is held once, by the shared receiver.
        soul::asyncore core;
        BOOST_CHECK_THROW(udp_client(core, receiver::port), soul::net::bind_failed);
    }
    hierarchy_cache fresh;
    BOOST_TEST(fresh.get("/hello") == "");
}

BOOST_AUTO_TEST_CASE(a_taken_port_fails_the_first_handle_and_the_next_one_builds_afresh) {
    {
        soul::asyncore core;
        udp_client holder(core, receiver::port);
        BOOST_CHECK_THROW(hierarchy_cache(), soul::net::bind_failed);
        BOOST_CHECK_THROW(receiver(), soul::net::bind_failed);
    }
    hierarchy_cache cache;
    BOOST_TEST(cache.get("/x") == "");
}
