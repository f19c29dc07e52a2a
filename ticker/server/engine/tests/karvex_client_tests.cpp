#include <boost/test/unit_test.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include "support/descriptor_count.h"
#include "support/loop_stepping.hpp"
#include "support/loopback.h"
#include "support/recording_logger.hpp"
#include "element_description.hpp"
#include "engine/hub/karvex_client.hpp"
#include "engine/hub/karvex_client_factory.hpp"
#include "engine/hub/karvex_url.hpp"
#include "engine/hub/make_karvex_ticker_manager.hpp"
#include "engine/ticker_group.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/protocol/protocol.hpp"
#include "soul/protocol/protocol_factory_base.hpp"
#include "soul/net/socket.hpp"
#include "soul/net/socket_functions.hpp"

namespace {

const std::string separator = "---KarvexSeparator---";

// ---- A fake data hub on a loopback port of the test's loop ----

class fake_hub;

// One connection of the fake hub: keeps every byte the client sent.
class hub_connection final : public soul::protocol {
public:
    explicit hub_connection(fake_hub& hub) : hub_(hub) {}

    void connection_made() override;
    void data_received(soul::buffer_range const& data) override;
    void connection_lost() override;

    void send(std::string const& bytes) {
        write(soul::buffer_range(bytes.data(), static_cast<unsigned>(bytes.size())));
    }
    bool has_request() const { return received.find("\r\n\r\n") != std::string::npos; }

    std::string received;
    bool lost = false;

private:
    fake_hub& hub_;
};

// Serves every connection with a hub_connection; answers each request with `answer` (when set).
class fake_hub final : public soul::protocol_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        connections.push_back(boost::make_shared<hub_connection>(*this));
        return connections.back();
    }

    std::vector<boost::shared_ptr<hub_connection>> connections;
    int open = 0;
    std::string answer;
    bool close_at_once = false;  // as a plain server that does not know the request does
};

void hub_connection::connection_made() {
    ++hub_.open;
    if (hub_.close_at_once) lose_connection();
}

void hub_connection::data_received(soul::buffer_range const& data) {
    const bool had_request = has_request();
    received.append(data.data, data.length);
    if (!had_request && has_request() && !hub_.answer.empty()) send(hub_.answer);
}

void hub_connection::connection_lost() {
    lost = true;
    --hub_.open;
}

// Keeps every message; can be told to throw on the first one.
class recording_subscriber final : public karvex_subscriber {
public:
    void on_message(std::string const& message) override {
        messages.push_back(message);
        if (throw_on_first && messages.size() == 1) throw std::runtime_error("subscriber failed");
    }

    std::vector<std::string> messages;
    bool throw_on_first = false;
};

// The request the client sends for a subscription.
std::string request(int id, std::string const& path) {
    return "KarvexID: " + std::to_string(id) + "\r\nConnection: Keep-Alive\r\nGET " + path + " HTTP/1.0\r\n\r\n";
}

int count_of(std::vector<std::string> const& texts, std::string const& text) {
    int found = 0;
    for (std::string const& t : texts)
        if (t == text) ++found;
    return found;
}

struct hub_fixture {
    // The loop's logger also serves the client's connections and connector.
    boost::shared_ptr<recording_logger> loop_log = boost::make_shared<recording_logger>(50);
    // The client's logger ("KarvexTickerManager" in the service), every level.
    boost::shared_ptr<recording_logger> log = boost::make_shared<recording_logger>(100);
    boost::shared_ptr<fake_hub> hub = boost::make_shared<fake_hub>();
    boost::shared_ptr<recording_subscriber> subscriber = boost::make_shared<recording_subscriber>();
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(loop_log)};
    boost::shared_ptr<karvex_client> client = boost::make_shared<karvex_client>(loop->get_shared_ptr(), log);
    boost::shared_ptr<soul::listening_port_base> listening;
    int port = 0;
    std::vector<std::string> loop_errors;

    hub_fixture() { hub->set_logger(boost::make_shared<recording_logger>(0)); }
    ~hub_fixture() {
        if (listening) listening->dispose();
    }

    void listen(int on_port = 0) {
        listening = soul::listen_tcp(loop->get_shared_ptr(), on_port, hub);
        port = listening->get_host().port;
    }

    std::string url(std::string const& path = "/groups?id_node=default") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    boost::shared_ptr<soul::connector_base> subscribe(std::string const& path = "/groups?id_node=default") {
        return client->subscribe(std::list<std::string>{url(path)}, subscriber);
    }

    void step() {
        try {
            loop->process(20);
        } catch (std::exception const& error) {
            loop_errors.push_back(error.what());
        }
    }

    // Steps the loop until done() holds; false when it did not within the (generous) time.
    bool step_until(std::function<bool()> const& done, int seconds = 30) {
        return loop_stepping::repeat_until([this] { step(); }, done, seconds);
    }

    // Steps the loop for a while, for "nothing more happens" checks.
    void step_for(int milliseconds) {
        loop_stepping::repeat_for([this] { step(); }, milliseconds);
    }

    // The hub's connection of that index, once its request is complete.
    boost::shared_ptr<hub_connection> wait_for_request(std::size_t index) {
        BOOST_REQUIRE(
            step_until([&] { return hub->connections.size() > index && hub->connections[index]->has_request(); }));
        return hub->connections[index];
    }

    // Reads the client's protocol has handled (its level-100 line per read).
    int reads() const {
        int found = 0;
        for (std::string const& text : log->texts(100))
            if (text.compare(0, 25, "Got data. Buffer is now: ") == 0) ++found;
        return found;
    }
};

// A port nothing listens on; it stays so while the socket is bound.
struct closed_port {
    soul::net::socket probe;
    int port;

    closed_port() {
        sockaddr_in any = soul::net::make_address("127.0.0.1", "0", "tcp");
        soul::net::bind_socket(any, probe.get());
        sockaddr_in bound{};
        int length = sizeof bound;
        BOOST_REQUIRE_EQUAL(getsockname(probe.get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        port = ntohs(bound.sin_port);
    }
};

}  // namespace

// ---- URL split ----

BOOST_AUTO_TEST_CASE(subscribe_urls_split_into_scheme_host_port_and_path) {
    struct split_case {
        std::string url;
        std::string scheme, host, path;
        int port;
    };
    const split_case cases[] = {
        {"http://hub.example:8629/groups?id_node=default", "http", "hub.example", "/groups?id_node=default", 8629},
        {"http://hub.example:8629", "http", "hub.example", "/", 8629},
        {"http://hub.example/a/b?x=1&y=a:b", "http", "hub.example", "/a/b?x=1&y=a:b", 0},
        {"http://hub.example", "http", "hub.example", "/", 0},
        {"hub.example:8629/groups", "", "", "hub.example:8629/groups", 0},
        {"http://", "", "", "http://", 0},
        {"", "", "", "", 0},
    };
    for (split_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.url) {
            const karvex_url parts = split_karvex_url(c.url);
            BOOST_TEST(parts.scheme == c.scheme);
            BOOST_TEST(parts.host == c.host);
            BOOST_TEST(parts.path == c.path);
            BOOST_TEST(parts.port == c.port);
        }
    }
    BOOST_CHECK_THROW(split_karvex_url("http://hub.example:86x/"), boost::bad_lexical_cast);
}

// ---- The request ----

BOOST_FIXTURE_TEST_CASE(the_first_subscription_sends_its_request_once_and_nothing_else, hub_fixture) {
    listen();
    subscribe();
    const boost::shared_ptr<hub_connection> connection = wait_for_request(0);
    step_for(200);
    BOOST_TEST(connection->received == request(0, "/groups?id_node=default"));
    // One record: the request's line ends are escaped.
    BOOST_TEST(
        log->texts(45) ==
            std::vector<std::string>{"Connection made. Sending: KarvexID: 0\\r\\nConnection: Keep-Alive\\r\\nGET "
                                     "/groups?id_node=default HTTP/1.0\\r\\n\\r\\n"},
        boost::test_tools::per_element());
    BOOST_TEST(hub->connections.size() == 1u);
}

BOOST_FIXTURE_TEST_CASE(each_subscription_has_its_id_and_keeps_it_when_reconnecting, hub_fixture) {
    listen();
    std::list<std::string> urls{url("/first"), "http://127.0.0.1:1/never-used"};
    const boost::shared_ptr<soul::connector_base> first = client->subscribe(urls, subscriber);
    const boost::shared_ptr<hub_connection> first_connection = wait_for_request(0);
    const boost::shared_ptr<soul::connector_base> second = client->subscribe(std::list<std::string>{url()}, subscriber);
    const boost::shared_ptr<hub_connection> second_connection = wait_for_request(1);
    BOOST_TEST(first_connection->received == request(0, "/first"));  // only the first URL of a list is used
    BOOST_TEST(second_connection->received == request(1, "/groups?id_node=default"));
    BOOST_TEST(client->next_request_id() == 2);

    first_connection->lose_connection();
    BOOST_TEST(wait_for_request(2)->received == request(0, "/first"));
    BOOST_TEST(hub->open == 2);
}

BOOST_FIXTURE_TEST_CASE(refused_subscriptions_take_no_id_and_connect_nothing, hub_fixture) {
    listen();
    BOOST_CHECK_THROW(client->subscribe(std::list<std::string>(), subscriber), std::invalid_argument);
    const std::string injected[] = {"\r\nX-Injected: 1", "\n", std::string(1, '\0'), "\t", "\x7f"};
    for (std::string const& part : injected) {
        BOOST_TEST_CONTEXT("control byte " << static_cast<int>(part[0])) {
            BOOST_CHECK_THROW(client->subscribe(std::list<std::string>{url("/groups" + part + "?a=b")}, subscriber),
                              std::invalid_argument);
            // Also when the bad URL is not the one the client would use.
            BOOST_CHECK_THROW(client->subscribe(std::list<std::string>{url(), url("/x" + part)}, subscriber),
                              std::invalid_argument);
        }
    }
    BOOST_CHECK_THROW(client->subscribe(std::list<std::string>{url()}, boost::shared_ptr<karvex_subscriber>()),
                      std::invalid_argument);
    BOOST_CHECK_THROW(client->subscribe(std::list<std::string>{"http://127.0.0.1:86x/groups"}, subscriber),
                      boost::bad_lexical_cast);
    step_for(200);
    BOOST_TEST(hub->connections.empty());
    BOOST_TEST(client->next_request_id() == 0);

    subscribe();
    BOOST_TEST(wait_for_request(0)->received == request(0, "/groups?id_node=default"));
}

// ---- Framing of the hub stream ----

namespace {

struct framing_case {
    std::string name;
    std::vector<std::string> chunks;  // each sent once the client has read the one before
    std::vector<std::string> messages;
};

// Separators complete within the text, counted as the client cuts them.
std::size_t separators_in(std::string const& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, at + separator.size()))
        ++count;
    return count;
}

std::vector<framing_case> framing_cases() {
    std::vector<framing_case> cases = {
        {"one message per read", {"<a>1</a>" + separator, "<b>2</b>" + separator}, {"<a>1</a>", "<b>2</b>"}},
        {"two messages in one read", {"<a/>" + separator + "<b/>" + separator}, {"<a/>", "<b/>"}},
        {"a message waits for its separator",
         {"<a/>" + separator + "<b>", "x</b>", separator + "<c/>"},
         {"<a/>", "<b>x</b>"}},
        {"an empty message and one without a tag", {separator + "no tag" + separator}, {"", ""}},
        {"response headers and line ends before the first tag",
         {"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<GROUP id=\"G\"/>\r\n" + separator + "\r\n<x/>\r\n" +
          separator},
         {"<GROUP id=\"G\"/>\r\n", "<x/>\r\n"}},
        {"everything from the first tag on is the message", {"a<b>c<d/>" + separator}, {"<b>c<d/>"}},
        {"a separator that starts late or falls short is message text",
         {"<a>--KarvexSeparator--</a>-" + separator + "<b/>--" + separator},
         {"<a>--KarvexSeparator--</a>-", "<b/>--"}},
    };
    // A stream split into two reads at every byte, inside the separators too, and one read per byte.
    const std::string stream = "HTTP/1.0 200 OK\r\n\r\n<m>x</m>-" + separator + "\r\n<n/>" + separator;
    const std::vector<std::string> messages{"<m>x</m>-", "<n/>"};
    for (std::size_t i = 1; i < stream.size(); ++i)
        cases.push_back({"split after byte " + std::to_string(i), {stream.substr(0, i), stream.substr(i)}, messages});
    framing_case bytes{"one read per byte", {}, messages};
    for (char c : stream) bytes.chunks.push_back(std::string(1, c));
    cases.push_back(bytes);
    return cases;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(the_stream_is_cut_into_messages_at_the_separator, hub_fixture) {
    listen();
    std::size_t connection_index = 0;
    for (framing_case const& c : framing_cases()) {
        BOOST_TEST_CONTEXT(c.name) {
            subscriber->messages.clear();
            log->clear();
            const boost::shared_ptr<soul::connector_base> subscription = subscribe();
            const boost::shared_ptr<hub_connection> connection = wait_for_request(connection_index++);
            std::string sent;
            for (std::string const& chunk : c.chunks) {
                const int reads_before = reads();
                connection->send(chunk);
                sent += chunk;
                const std::size_t complete = separators_in(sent);
                BOOST_REQUIRE(
                    step_until([&] { return reads() > reads_before && subscriber->messages.size() >= complete; }));
                // Nothing is delivered before its separator has arrived.
                BOOST_REQUIRE_EQUAL(subscriber->messages.size(), complete);
            }
            BOOST_TEST(subscriber->messages == c.messages, boost::test_tools::per_element());
            subscription->disconnect();
            BOOST_REQUIRE(step_until([&] { return connection->lost; }));
        }
    }
    BOOST_TEST(loop_errors.empty());
}

// What the hub sends and the subscribe URL a document gives reach the log escaped, and of a long
// one only its start and its length.
BOOST_FIXTURE_TEST_CASE(the_request_and_the_hub_messages_reach_the_log_escaped_and_bounded, hub_fixture) {
    loop_log->set_accepted_level(100);
    listen();
    const std::string path = "/groups?id=" + std::string(5000, 'p');
    subscribe(path);
    const boost::shared_ptr<hub_connection> connection = wait_for_request(0);
    const std::string message = "<m>\nFORGED\x1b[31m" + std::string(1 << 20, 'm') + "</m>";
    connection->send("\r\n" + message + separator);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 1u; }));
    BOOST_TEST(subscriber->messages.front() == message);
    // The request's line ends and the message's bytes, escaped, each in one record.
    BOOST_TEST(
        log->count(45, "Connection made. Sending: KarvexID: 0\\r\\nConnection: Keep-Alive\\r\\nGET /groups?id=pp") ==
        1);
    BOOST_TEST(log->count(100, "GOT MESSAGE: <m>\\nFORGED\\x1b[31mmmm") == 1);
    BOOST_TEST(log->count(100, "\"..." + std::to_string(message.size()) + " bytes\"") == 1);
    for (recording_logger const* records : {log.get(), loop_log.get()}) {
        const recording_logger::record* unsafe = records->first_unsafe(4096);
        BOOST_TEST(!unsafe, (unsafe ? unsafe->text.substr(0, 200) : ""));
    }
}

BOOST_FIXTURE_TEST_CASE(a_long_host_name_reaches_the_log_bounded, hub_fixture) {
    loop_log->set_accepted_level(100);
    const std::string host(5000, 'h');
    const boost::shared_ptr<soul::connector_base> subscription =
        client->subscribe(std::list<std::string>{"http://" + host + ":1/x"}, subscriber);
    BOOST_REQUIRE(step_until([&] { return log->contains("Failed. Reconnecting."); }));
    subscription->disconnect();
    BOOST_TEST(
        loop_log->count(45, "Starting async connect connect to " + std::string(256, 'h') + "\"...5000 bytes\":1") == 1);
    for (recording_logger const* records : {log.get(), loop_log.get()}) {
        const recording_logger::record* unsafe = records->first_unsafe(4096);
        BOOST_TEST(!unsafe, (unsafe ? unsafe->text.substr(0, 200) : ""));
    }
}

BOOST_FIXTURE_TEST_CASE(long_messages_and_many_small_ones_arrive_whole_and_in_order, hub_fixture) {
    log->set_accepted_level(50);
    listen();
    subscribe();
    const boost::shared_ptr<hub_connection> connection = wait_for_request(0);
    std::vector<std::string> expected;
    std::string stream;
    for (int round = 0; round < 3; ++round) {
        std::string big = "<big n=\"" + std::to_string(round) + "\">";
        for (int i = 0; big.size() < 3u * 1024 * 1024; ++i) big += "<v>" + std::to_string(i) + "</v>";
        big += "</big>";
        expected.push_back(big);
        stream += "\r\n" + big + separator;
        for (int i = 0; i < 2000; ++i) {
            expected.push_back("<s>" + std::to_string(round) + "." + std::to_string(i) + "</s>");
            stream += "\r\n" + expected.back() + separator;
        }
    }
    connection->send(stream);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() >= expected.size(); }));
    BOOST_TEST(subscriber->messages.size() == expected.size());
    BOOST_TEST((subscriber->messages == expected));
}

// ---- Losses, failures and unsubscribing ----

BOOST_FIXTURE_TEST_CASE(a_lost_connection_is_opened_again_at_once_with_an_empty_buffer, hub_fixture) {
    hub->answer = "HTTP/1.0 200 OK\r\n\r\n<hello/>" + separator + "<partial>";
    listen();
    subscribe();
    const boost::shared_ptr<hub_connection> first = wait_for_request(0);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 1; }));

    first->lose_connection();
    const boost::shared_ptr<hub_connection> second = wait_for_request(1);
    BOOST_TEST(second->received == request(0, "/groups?id_node=default"));
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 2; }));
    // The unfinished "<partial>" of the first connection did not carry over.
    BOOST_TEST(subscriber->messages == (std::vector<std::string>{"<hello/>", "<hello/>"}),
               boost::test_tools::per_element());
    BOOST_TEST(count_of(log->texts(15), "Connection lost") == 1);
    BOOST_TEST(count_of(log->texts(15), "Lost. Reconnecting.") == 1);
    BOOST_TEST(loop_log->count(" again in ") == 0);  // no pause after a loss
    BOOST_TEST(log->count(" again in ") == 0);       // that delivered a message
}

namespace {

// A hub of plain sockets, so that it can send a message and its close in one go. Its thread
// accepts the given number of connections (a blocking accept), each made non-blocking.
class plain_hub {
public:
    explicit plain_hub(int connections) : taken_(static_cast<std::size_t>(connections)) {
        for (std::atomic<SOCKET>& slot : taken_) slot = INVALID_SOCKET;
        acceptor_ = std::thread([this] {
            for (std::atomic<SOCKET>& slot : taken_) {
                SOCKET connection = accept(listener_, nullptr, nullptr);
                ULONG non_blocking = 1;
                if (connection != INVALID_SOCKET) ioctlsocket(connection, FIONBIO, &non_blocking);
                slot = connection;
                if (connection == INVALID_SOCKET) return;
            }
        });
    }
    ~plain_hub() {
        // A closed listener ends an accept still waiting.
        closesocket(listener_);
        acceptor_.join();
        for (std::atomic<SOCKET>& slot : taken_)
            if (slot != INVALID_SOCKET) closesocket(slot);
    }
    plain_hub(plain_hub const&) = delete;
    plain_hub& operator=(plain_hub const&) = delete;

    int port() const { return loopback::port_of(listener_); }
    // The connection of that index once accepted, else INVALID_SOCKET. The hub closes it.
    SOCKET connection(std::size_t index) const { return taken_[index]; }
    void close_connection(std::size_t index) {
        closesocket(taken_[index]);
        taken_[index] = INVALID_SOCKET;
    }

    // Adds what the connection has to `received`; false once the peer has closed.
    static bool read_more(SOCKET connection, std::string& received) {
        char buffer[4096];
        const int got = recv(connection, buffer, static_cast<int>(sizeof buffer), 0);
        if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        return got != 0;
    }

private:
    SOCKET listener_ = loopback::make_listener();
    std::vector<std::atomic<SOCKET>> taken_;
    std::thread acceptor_;
};

}  // namespace

// A hub that sends its message and its close together: the client takes the message, closes
// its side (the hub sees the close, and the client's descriptor goes) and connects again at once.
BOOST_FIXTURE_TEST_CASE(a_hub_that_sends_its_message_with_its_close_is_closed_and_connected_to_again, hub_fixture) {
    plain_hub plain(2);
    port = plain.port();
    subscribe();
    BOOST_REQUIRE(step_until([&] { return plain.connection(0) != INVALID_SOCKET; }));
    const SOCKET first = plain.connection(0);
    std::string received;
    BOOST_REQUIRE(step_until([&] {
        plain_hub::read_more(first, received);
        return received.find("\r\n\r\n") != std::string::npos;
    }));
    BOOST_TEST(received == request(0, "/groups?id_node=default"));
    const int descriptors_connected = descriptors_of(::getpid());

    // After a pause, the message and the close leave in one segment: the socket holds the
    // message back until the close goes with it.
    step_for(50);
    const int cork = 1;
    BOOST_REQUIRE_EQUAL(setsockopt(first, IPPROTO_TCP, TCP_CORK, reinterpret_cast<const char*>(&cork), sizeof cork), 0);
    const std::string message = "HTTP/1.0 200 OK\r\n\r\n<hello/>" + separator;
    BOOST_REQUIRE_EQUAL(send(first, message.data(), static_cast<int>(message.size()), 0),
                        static_cast<int>(message.size()));
    BOOST_REQUIRE_EQUAL(shutdown(first, SD_SEND), 0);
    const auto sent = std::chrono::steady_clock::now();

    bool first_closed = false;
    BOOST_REQUIRE(step_until([&] {
        std::string late;
        if (!first_closed) first_closed = !plain_hub::read_more(first, late);
        return first_closed && plain.connection(1) != INVALID_SOCKET;
    }));
    const auto again = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    BOOST_TEST(again.count() < 2000, "connected again after " << again.count() << " ms");
    BOOST_TEST(subscriber->messages == std::vector<std::string>{"<hello/>"}, boost::test_tools::per_element());
    BOOST_TEST(log->count(" again in ") == 0);

    // The client's first socket is gone: with the hub's end of it closed too, the process holds
    // as many descriptors as with the first connection.
    plain.close_connection(0);
    BOOST_TEST(descriptors_of(::getpid()) == descriptors_connected);
}

namespace {

// The pause the client logs after a connection that ended early without a message.
std::string early_end_pause(int milliseconds) {
    return "Connection ended early without a message; connecting again in " + std::to_string(milliseconds) + " ms";
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_hub_that_closes_at_once_is_connected_to_again_after_a_growing_pause, hub_fixture) {
    hub->close_at_once = true;
    listen();
    subscribe();
    // Connects at about 0, 250, 750 and 1750 ms; without the pauses thousands of them.
    step_for(1500);
    BOOST_TEST(hub->connections.size() >= 2u);
    BOOST_TEST(hub->connections.size() <= 4u);
    BOOST_TEST(count_of(log->texts(45), early_end_pause(250)) == 1);
    BOOST_TEST(count_of(log->texts(15), "Lost. Reconnecting.") <= 4);
}

BOOST_FIXTURE_TEST_CASE(a_connection_that_lived_long_is_opened_again_at_once_and_ends_the_pauses, hub_fixture) {
    hub->close_at_once = true;
    listen();
    subscribe();
    BOOST_REQUIRE(step_until([&] { return count_of(log->texts(45), early_end_pause(250)) == 1; }));

    // The next connection stays open without a message for longer than a short life.
    hub->close_at_once = false;
    const boost::shared_ptr<hub_connection> lasting = wait_for_request(1);
    step_for(static_cast<int>(karvex_client_factory::lived_long_milliseconds) + 200);
    BOOST_TEST(hub->connections.size() == 2u);
    hub->close_at_once = true;
    lasting->lose_connection();
    BOOST_REQUIRE(step_until([&] { return hub->connections.size() == 3u; }));

    // No pause came after it, and it ended the run of early ends: the pause after the next
    // early end is the first one again.
    BOOST_REQUIRE(step_until([&] { return count_of(log->texts(45), early_end_pause(250)) == 2; }));
    BOOST_TEST(log->count(" again in ") == 2);
}

// A connection that delivered a message is followed by a connect at once; the message counts for
// that connection only: a hub that then accepts and closes at once is paced as before.
BOOST_FIXTURE_TEST_CASE(a_hub_that_delivered_and_then_closes_at_once_is_paced_again, hub_fixture) {
    hub->answer = "<hello/>" + separator;
    listen();
    subscribe();
    const boost::shared_ptr<hub_connection> first = wait_for_request(0);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 1; }));

    hub->answer.clear();
    hub->close_at_once = true;
    first->lose_connection();
    // Connects at about 0 (after the delivering one), 250, 750 and 1750 ms; without the pauses
    // thousands of them.
    step_for(1500);
    BOOST_TEST(hub->connections.size() >= 2u);
    BOOST_TEST(hub->connections.size() <= 5u);
    BOOST_TEST(count_of(log->texts(45), early_end_pause(250)) == 1);
    BOOST_TEST(subscriber->messages.size() == 1u);
}

BOOST_FIXTURE_TEST_CASE(failed_connects_are_retried_with_the_connectors_growing_pause, hub_fixture) {
    std::unique_ptr<closed_port> closed(new closed_port());
    port = closed->port;
    subscribe();
    BOOST_REQUIRE(step_until([&] { return count_of(log->texts(20), "Failed. Reconnecting.") >= 2; }));
    BOOST_TEST(loop_log->count("Connecting to 127.0.0.1:" + std::to_string(port) + " again in 250 ms") == 1);
    BOOST_TEST(loop_log->count("Connecting to 127.0.0.1:" + std::to_string(port) + " again in 500 ms") == 1);

    // The hub comes up on that port: the next attempt reaches it with the same request.
    closed.reset();
    hub->answer = "<up/>" + separator;
    listen(port);
    BOOST_TEST(wait_for_request(0)->received == request(0, "/groups?id_node=default"));
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 1; }));
    BOOST_TEST(subscriber->messages.front() == "<up/>");
}

BOOST_FIXTURE_TEST_CASE(disconnecting_the_handle_ends_the_subscription_for_good, hub_fixture) {
    hub->answer = "<hello/>" + separator;
    listen();
    const boost::shared_ptr<soul::connector_base> subscription = subscribe();
    const boost::shared_ptr<hub_connection> connection = wait_for_request(0);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 1; }));
    BOOST_TEST(hub->open == 1);

    subscription->disconnect();
    BOOST_REQUIRE(step_until([&] { return hub->open == 0; }));
    step_for(500);
    BOOST_TEST(hub->open == 0);
    BOOST_TEST(hub->connections.size() == 1u);
    BOOST_TEST(!subscription->connect());
    // The close is the end of the subscription, not a loss.
    BOOST_TEST(log->texts(15).empty());
    BOOST_TEST(count_of(log->texts(45), "Unsubscribed; connection closed.") == 1);
}

BOOST_FIXTURE_TEST_CASE(disconnecting_while_failed_connects_are_retried_stops_the_retries, hub_fixture) {
    closed_port closed;
    port = closed.port;
    const boost::shared_ptr<soul::connector_base> subscription = subscribe();
    BOOST_REQUIRE(step_until([&] { return count_of(log->texts(20), "Failed. Reconnecting.") == 1; }));
    subscription->disconnect();
    const int attempts = loop_log->count("Starting async connect");
    step_for(1000);  // well past the first pause
    BOOST_TEST(loop_log->count("Starting async connect") == attempts);
    BOOST_TEST(count_of(log->texts(20), "Failed. Reconnecting.") == 1);
}

BOOST_FIXTURE_TEST_CASE(a_stream_without_separator_loses_its_connection_at_the_buffer_limit, hub_fixture) {
    log->set_accepted_level(50);
    listen();
    subscribe();
    const boost::shared_ptr<hub_connection> first = wait_for_request(0);
    first->send(std::string(soul::base_protocol::max_receive_buffer_size + 1024 * 1024, 'x'));
    const boost::shared_ptr<hub_connection> second = wait_for_request(1);
    BOOST_TEST(loop_log->count("Receive buffer limit of 16777216 bytes reached") == 1);
    BOOST_TEST(count_of(log->texts(15), "Lost. Reconnecting.") == 1);
    BOOST_TEST(subscriber->messages.empty());

    second->send("<fresh/>" + separator);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() == 1; }));
    BOOST_TEST(subscriber->messages.front() == "<fresh/>");
}

BOOST_FIXTURE_TEST_CASE(a_failing_subscriber_drops_the_connection_which_is_opened_again, hub_fixture) {
    subscriber->throw_on_first = true;
    hub->answer = "<one/>" + separator + "<two/>" + separator;
    listen();
    subscribe();
    wait_for_request(0);
    BOOST_REQUIRE(step_until([&] { return !loop_errors.empty(); }));
    BOOST_TEST(loop_errors.front() == "subscriber failed");
    // The connection was dropped with the failure and opened again; the new one starts afresh.
    wait_for_request(1);
    BOOST_REQUIRE(step_until([&] { return subscriber->messages.size() >= 3; }));
    step_for(100);
    // The first connection delivered its first message once and nothing after the failure.
    BOOST_TEST(subscriber->messages == (std::vector<std::string>{"<one/>", "<one/>", "<two/>"}),
               boost::test_tools::per_element());
    BOOST_TEST(loop_errors.size() == 1u);
}

// ---- Through the hub manager into a real group ----

BOOST_FIXTURE_TEST_CASE(a_hub_message_is_merged_into_a_subscribed_group, hub_fixture) {
    hub->answer =
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
        "<KARVEX><GROUP id=\"default\"><SECURITIES>"
        "<SECURITY id=\"/AC.TO\"><symbol>/AC.TO</symbol><price>0.000000</price><active>1</active></SECURITY>"
        "<SECURITY id=\"AAH.AS\"><symbol>AAH.AS</symbol><price>73.079395</price><active>0</active></SECURITY>"
        "</SECURITIES></GROUP></KARVEX>\r\n" +
        separator + "\r\n";
    listen();
    const boost::shared_ptr<KarvexTickerManager> manager = make_karvex_ticker_manager(loop->get_shared_ptr(), log);
    const boost::shared_ptr<TickerGroup> group = make_ticker_group(manager, "quotes", log, false);
    group->AddSubscribeUrl(url("/groups?id_node=default&include_securities=yes"));
    BOOST_REQUIRE(group->Subscribe());
    BOOST_TEST(
        log->contains("Adding managed group with url: " + url("/groups?id_node=default&include_securities=yes")));

    const boost::shared_ptr<hub_connection> connection = wait_for_request(0);
    BOOST_TEST(connection->received == request(0, "/groups?id_node=default&include_securities=yes"));
    BOOST_REQUIRE(step_until([&] { return group->HasNextElement(); }));
    BOOST_TEST(group->karvex_name == "default");

    TickerElement element;
    BOOST_REQUIRE(group->GetNextElement(element));
    BOOST_TEST(describe_element(element) ==
               "/AC.TO{symbol.control=/AC.TO,price.control=0.000000,active.control=1,group_name.control=default}");
    BOOST_TEST(element.is_karvex_added_element);
    BOOST_REQUIRE(group->GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "AAH.AS");
    BOOST_TEST(!group->HasNextElement());

    // An update of one security changes its value in place.
    connection->send("<SECURITY id=\"AAH.AS\"><price>12.345678</price></SECURITY>" + separator);
    BOOST_REQUIRE(step_until([&] {
        TickerElement updated;
        return group->GetElement("[1000002]AAH.AS", updated) &&
               describe_values(updated).find("price.control=12.345678") != std::string::npos;
    }));

    // Unsubscribing closes the connection and nothing connects again.
    group->Unsubscribe();
    BOOST_REQUIRE(step_until([&] { return hub->open == 0; }));
    step_for(300);
    BOOST_TEST(hub->connections.size() == 1u);
    BOOST_TEST(!log->contains("Connection lost"));
    BOOST_TEST(!log->contains("Reconnecting"));
    BOOST_TEST(log->contains("Unsubscribed; connection closed."));
}
