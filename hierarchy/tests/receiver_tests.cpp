// Tests of the feed receiver and the process-wide store handle over real UDP on loopback, on the
// feed's port 21190: datagrams applied to the store, datagrams of the wrong shape, truncated or
// hostile ones skipped with the thread going on, stopping, sharing and rebuilding the receiver.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feed_test_support.hpp"
#include "support/captured_stream.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/os/winsock_initializer.hpp"

namespace {

std::string read_value(receiver& r, std::string const& path) {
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

// The report of a payload that is not a whole document, with the payload's logged form.
std::string bad_yaml_report(std::string const& payload) {
    return "Bad YAML received in Brontel UDP packet:\n--------\n" + payload + "\n--------\n";
}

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

// Each case on a receiver of its own: a second report of a kind within a second would be counted,
// not written.
BOOST_AUTO_TEST_CASE(datagrams_of_the_wrong_shape_are_reported_and_skipped) {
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
        {"put:\n  price 3\n\x1b[2J", bad_yaml_report("\"put:\\n  price 3\\n\\x1b[2J\" (19 bytes)")},
        {"", bad_yaml_report("\"\" (0 bytes)")},
        {"put:\n  price: 5\n" + std::string(2000, '\t'),
         bad_yaml_report("\"put:\\n  price: 5\\n" + tabs(240) + "\"... (2016 bytes)")},
        {truncated, "Brontel UDP packet longer than 40960 bytes ignored\n"},
    };
    for (auto const& c : cases) {
        live_receiver live;
        live.send_and_settle("put:\n  price: 1\n");
        captured_stream log(std::clog);
        live.send_and_settle(c.datagram);
        BOOST_TEST(live.get("/price") == "1");
        BOOST_TEST(log.text() == c.report);
        live.send_and_settle("put:\n  price: 4\n");
        BOOST_TEST(live.get("/price") == "4");
    }
}

// Whatever a peer sends, what the log takes of it is bounded: a bad payload as long as a datagram
// can be logs its first bytes and its length, and one longer than the buffer only its size.
BOOST_AUTO_TEST_CASE(a_long_bad_payload_logs_a_bounded_line) {
    const struct {
        std::size_t size;
        std::string head;
    } cases[] = {
        {receiver::datagram_size, "Bad YAML received in Brontel UDP packet:\n--------\n\""},
        {65507, "Brontel UDP packet longer than 40960 bytes ignored\n"},
    };
    for (auto const& c : cases) {
        live_receiver live;
        live.send_and_settle("put:\n  price: 1\n");
        captured_stream log(std::clog);
        // Bytes of every value, line ends and terminal controls among them, and no document.
        std::string payload(c.size, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7 + 3) % 256);
        live.send_and_settle(payload);
        const std::string text = log.text();
        BOOST_TEST(text.compare(0, c.head.size(), c.head) == 0, text.substr(0, 100));
        BOOST_TEST(text.size() < 2048u, c.size << " bytes sent gave " << text.size() << " bytes of log");
        if (c.size == receiver::datagram_size)
            BOOST_TEST(text.find("\"... (" + std::to_string(c.size) + " bytes)\n--------\n") != std::string::npos);
        BOOST_TEST(live.get("/price") == "1");
    }
}

namespace {

// The lines a receiver wrote for one kind of report: those in full (a report whose head ends
// in ":" followed by a block between dashed lines counts as one, its lines joined by line
// ends), and the counts of the lines that count reports held back.
struct report_lines {
    std::vector<std::string> in_full;
    std::uint64_t counted = 0;
    int count_lines = 0;
    std::vector<std::string> others;

    report_lines(std::string const& log, std::string const& head) {
        const std::string count_head = head + ": ";
        const std::string count_tail = " more since the last report";
        const std::string dashes = "--------";
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            const bool counts = line.compare(0, count_head.size(), count_head) == 0 &&
                                line.size() > count_tail.size() &&
                                line.compare(line.size() - count_tail.size(), count_tail.size(), count_tail) == 0;
            if (counts) {
                counted += std::stoull(line.substr(count_head.size()));
                ++count_lines;
            } else if (line == head + ":") {
                // The block: the dashed line, the lines it holds, the closing dashed line.
                std::string block = line;
                for (std::string held; std::getline(lines, held);) {
                    block += "\n" + held;
                    if (held == dashes && block.size() > line.size() + 1 + dashes.size()) break;
                }
                in_full.push_back(block);
            } else if (line.compare(0, head.size(), head) == 0) {
                in_full.push_back(line);
            } else {
                others.push_back(line);
            }
        }
    }
};

}  // namespace

// A flood of bad datagrams: the first one reported in full, the rest counted, at most about one
// line a second, the count of those held back written a second after the last, every datagram
// accounted for once the receiver has stopped.
BOOST_AUTO_TEST_CASE(a_flood_of_bad_datagrams_gives_one_full_report_then_counts) {
    const int batches = 20, per_batch = 100;
    captured_stream log(std::clog);
    const auto start = std::chrono::steady_clock::now();
    {
        live_receiver live;
        for (int batch = 0; batch < batches; ++batch) {
            // A batch at a time, settled, so that none is lost in a full socket buffer.
            for (int i = 0; i < per_batch; ++i)
                live.sender.send("put:\n  price " + std::to_string(batch * per_batch + i), receiver::port);
            live.send_and_settle("put:\n  price: 1\n");
        }
        // The count of what was held back comes within a second or so, with no further datagram.
        BOOST_TEST(
            eventually([&] { return log.count(" more since the last report\n") > 0 ? "counted" : ""; }, "counted"));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const report_lines lines(log.text(), "Bad YAML received in Brontel UDP packet");
    BOOST_TEST(lines.others.empty());
    BOOST_REQUIRE(!lines.in_full.empty());
    BOOST_TEST(lines.in_full.front() + "\n" == bad_yaml_report("\"put:\\n  price 0\" (14 bytes)"));
    BOOST_TEST(lines.in_full.size() + lines.counted == static_cast<std::uint64_t>(batches * per_batch));
    BOOST_TEST(lines.count_lines >= 1);
    // One line in full and one count a second, with room for a slow machine's timing.
    BOOST_TEST(lines.in_full.size() + lines.count_lines <= 2 + 2 * static_cast<std::size_t>(seconds), seconds << " s");
}

// Filled past its bound by new keys, the receiver's store refuses the new ones, reported in full
// once and then counted, while the keys it holds still take new values.
BOOST_AUTO_TEST_CASE(new_keys_beyond_the_store_bound_are_refused_and_counted) {
    captured_stream log(std::clog);
    std::size_t sent = 0;
    unsigned short sender_port = 0;
    {
        live_receiver live;
        live.send_and_settle("put:\n  price: 1\n");
        sockaddr_in from;
        int from_length = sizeof from;
        BOOST_REQUIRE_EQUAL(getsockname(live.sender.socket_handle(), reinterpret_cast<sockaddr*>(&from), &from_length),
                            0);
        sender_port = ntohs(from.sin_port);
        // Two paths held (price, marker); enough keys for one more than the store holds.
        const std::size_t keys = hierarchy::max_paths - 2 + 1;
        while (sent < keys) {
            std::string datagram = "put:\n";
            while (sent < keys && datagram.size() < receiver::datagram_size - 100)
                datagram += "  k" + std::to_string(sent++) + ": 1\n";
            live.send_and_settle(datagram);
        }
        BOOST_TEST(live.get("/k0") == "1");
        BOOST_TEST(live.get("/k" + std::to_string(keys - 2)) == "1");
        BOOST_TEST(live.get("/k" + std::to_string(keys - 1)) == "");
        live.send_and_settle("put:\n  price: 2\n  k0: 2\n  new1: x\n  new2: x\n");
        BOOST_TEST(live.get("/price") == "2");
        BOOST_TEST(live.get("/k0") == "2");
        BOOST_TEST(live.get("/new1") == "");
        BOOST_TEST(live.get("/new2") == "");
    }
    const report_lines lines(log.text(), "Brontel feed store full");
    BOOST_TEST(lines.others.empty());
    BOOST_REQUIRE(!lines.in_full.empty());
    BOOST_TEST(lines.in_full.front().find("(100000 paths of at most 100000, ") != std::string::npos);
    // The refused path, its length and the sender's address and port.
    const std::string refused = "/k" + std::to_string(sent - 1);
    const std::string tail = "refused \"" + refused + "\" (" + std::to_string(refused.size()) +
                             " bytes) from 127.0.0.1:" + std::to_string(sender_port);
    const std::string& first = lines.in_full.front();
    BOOST_TEST((first.size() > tail.size() && first.compare(first.size() - tail.size(), tail.size(), tail) == 0),
               first);
    BOOST_TEST(lines.in_full.size() + lines.counted == 3u);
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

// The receiver's mutex is the lock its store takes for each call: while another thread holds it,
// a read from the store and the receive thread's store of a datagram both wait for it.
BOOST_FIXTURE_TEST_CASE(the_receivers_mutex_is_the_lock_of_its_store, live_receiver) {
    send_and_settle("put:\n  price: 1\n");
    std::future<std::string> read;
    {
        boost::mutex::scoped_lock held(r.mutex);
        sender.send("put:\n  price: 2\n", receiver::port);
        read = std::async(std::launch::async, [this] { return r.cache.get("/price"); });
        BOOST_TEST((read.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout));
    }
    const std::string seen = read.get();
    BOOST_TEST((seen == "1" || seen == "2"), seen);
    BOOST_TEST(eventually([this] { return get("/price"); }, "2"));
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
