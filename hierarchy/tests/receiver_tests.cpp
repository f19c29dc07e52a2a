// Tests of the feed receiver and the process-wide store handle over real UDP on loopback, on the
// feed's port 21190: datagrams applied to the store, datagrams of the wrong shape, truncated or
// hostile ones skipped with the thread going on, the store read under the receiver's mutex while
// the receive thread stores, stopping, sharing and rebuilding the receiver.
#include <boost/test/unit_test.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "feed_test_support.hpp"
#include "support/captured_stream.hpp"
#include "hierarchy/hierarchy.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/os/winsock_initializer.hpp"

namespace {

// A read as every reader of the store makes it: under the receiver's mutex.
std::string read_value(receiver& r, std::string const& path) {
    boost::mutex::scoped_lock held(r.mutex);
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

// The receiver's mutex guards its store: while another thread holds it, a read from the store
// and the receive thread's store of a datagram both wait for it.
BOOST_FIXTURE_TEST_CASE(the_receivers_mutex_guards_its_store, live_receiver) {
    send_and_settle("put:\n  price: 1\n");
    std::future<std::string> read;
    {
        boost::mutex::scoped_lock held(r.mutex);
        sender.send("put:\n  price: 2\n", receiver::port);
        read = std::async(std::launch::async, [this] { return read_value(r, "/price"); });
        BOOST_TEST((read.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout));
    }
    const std::string seen = read.get();
    BOOST_TEST((seen == "1" || seen == "2"), seen);
    BOOST_TEST(eventually([this] { return get("/price"); }, "2"));
}

// The store and its lock are the receiver's members of their own: a hierarchy that does no locking
// and the mutex that guards it.
static_assert(std::is_same<decltype(receiver::cache), hierarchy>::value, "the receiver's store is a hierarchy");
static_assert(std::is_same<decltype(receiver::mutex), boost::mutex>::value, "the receiver's lock is a boost::mutex");

namespace {

// A call on a thread of its own, waited for with a time limit. A call that has not returned by
// then waits for good (for a lock its own thread holds, say): the test then leaves it, and what
// it uses, behind.
template <class Result>
class bounded_call {
public:
    template <class Call>
    explicit bounded_call(Call call) {
        std::packaged_task<Result()> task(std::move(call));
        result_ = task.get_future();
        std::thread(std::move(task)).detach();
    }
    // True when the call returned within the limit; its result is then get()'s.
    bool finished(std::chrono::seconds limit) { return result_.wait_for(limit) == std::future_status::ready; }
    Result get() { return result_.get(); }

private:
    std::future<Result> result_;
};

// A receiver that a stuck reader holds the mutex of: destroying it would wait for good (the
// receive thread for the mutex, or the mutex for its holder), so it is let go with its thread and
// its port, and the cases after this one cannot bind the port.
const char* const left_behind = "; the receiver is left running, holding the feed's port";

}  // namespace

// A caller that locks the receiver's mutex and then reads its store on the same thread, as
// hierarchy_cache::get does, gets the value.
BOOST_AUTO_TEST_CASE(a_caller_holding_the_mutex_reads_the_store) {
    soul::net::winsock_initializer winsock;
    feed_test::sender sender;
    std::unique_ptr<receiver> owned(new receiver);
    receiver& r = *owned;
    sender.send("put:\n  price: 1\n", receiver::port);
    bounded_call<bool> read([&r] {
        return eventually(
            [&r] {
                boost::mutex::scoped_lock held(r.mutex);
                return r.cache.get("/price");
            },
            "1");
    });
    if (!read.finished(std::chrono::seconds(20))) {
        owned.release();
        BOOST_FAIL("a get under the receiver's mutex did not return" << left_behind);
    }
    BOOST_TEST(read.get());
}

// While the receive thread stores datagram after datagram, each adding a path (nodes split, maps
// take entries) and switching one value between a short and a long text, a reader on another
// thread that holds the mutex for its gets sees whole values only.
BOOST_AUTO_TEST_CASE(a_reader_on_another_thread_sees_whole_values_while_the_receive_thread_stores) {
    soul::net::winsock_initializer winsock;
    feed_test::sender sender;
    std::unique_ptr<receiver> owned(new receiver);
    receiver& r = *owned;
    const std::string short_value(8, 's');
    const std::string long_value(4000, 'l');
    const int batches = 20, per_batch = 20;
    struct shared_state {
        std::atomic<int> marker{0};  // the latest batch marker the reader saw
        std::atomic<bool> stop{false};
    };
    auto state = std::make_shared<shared_state>();
    struct seen {
        int reads = 0;
        int torn = 0;
    };
    bounded_call<seen> reader([&r, state, short_value, long_value, batches, per_batch] {
        seen result;
        while (!state->stop) {
            std::string value, grown, marker;
            {
                boost::mutex::scoped_lock held(r.mutex);
                value = r.cache.get("/value");
                grown = r.cache.get("/feed/" + std::to_string(result.reads % (batches * per_batch)));
                marker = r.cache.get("/marker");
            }
            ++result.reads;
            if (!value.empty() && value != short_value && value != long_value) ++result.torn;
            if (!grown.empty() && grown != "x") ++result.torn;
            if (!marker.empty()) state->marker = std::stoi(marker);
        }
        return result;
    });
    // A batch at a time, settled through what the reader saw, so that none is lost in a full
    // socket buffer.
    bool settled = true;
    for (int batch = 1; batch <= batches && settled; ++batch) {
        for (int i = 0; i < per_batch; ++i) {
            const int n = (batch - 1) * per_batch + i;
            sender.send("put:\n  feed:\n    " + std::to_string(n) +
                            ": x\n  value: " + (n % 2 == 0 ? short_value : long_value) + "\n",
                        receiver::port);
        }
        sender.send("put:\n  marker: " + std::to_string(batch) + "\n", receiver::port);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (state->marker < batch) {
            if (std::chrono::steady_clock::now() > deadline) {
                settled = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state->stop = true;
    if (!reader.finished(std::chrono::seconds(20))) {
        owned.release();
        BOOST_FAIL("a get under the receiver's mutex did not return" << left_behind);
    }
    const seen result = reader.get();
    BOOST_TEST(settled);
    BOOST_TEST(result.torn == 0);
    BOOST_TEST(result.reads > batches);
    BOOST_TEST(read_value(r, "/feed/" + std::to_string(batches * per_batch - 1)) == "x");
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
