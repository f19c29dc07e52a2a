#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/data/test_case.hpp>

#include "fake_data_hub.hpp"
#include "support/child_process.hpp"
#include "support/closing_requester.hpp"
#include "support/descriptor_count.h"
#include "support/freed_memory_returned.hpp"
#include "support/occurrences.hpp"
#include "support/reset_burst.hpp"
#include "support/tcp_test_client.hpp"
#include "soul/protocol/plaintalk_field.hpp"
#include "soul/protocol/plaintalk_line_length.hpp"
#include "tickertalk_demo_fixture.hpp"

namespace {

using soul::plaintalk_counted;

using std::chrono::milliseconds;
using std::chrono::seconds;

// The section titles as channel_reader prints them: the list always holds 16 titles, taken
// round the carousel, so a ticker with one titled group shows that title 16 times.
std::string sixteen_times(std::string const& title) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += "section \"" + title + "\"\n";
    return text;
}

// The demo's event server on a port the system chooses, so that these tests share no port with
// other programs and runs.
struct demo_fixture : tickertalk_demo_fixture {
    demo_fixture() : tickertalk_demo_fixture({"--event-port", "0"}) {}

    // Plays the renderer once: asks for the next element of the ticker and returns what it got.
    std::string read_element(std::string const& ticker) {
        std::unique_ptr<child_process> reader = run_to_end(CHANNEL_READER, {"--time-limit", "60", ticker});
        BOOST_TEST(reader->exit_code == 0);
        BOOST_TEST(reader->err() == "");
        return reader->out();
    }

    // Checks that a new tickertalk client is answered at once, with the list of tickers.
    void check_answered_at_once(std::string const& tickers = "ok");

    // Plays the renderer of "news" again, each element an event for the listeners, until the demo
    // holds `before` descriptors again or `events` has reached eight; true when it does.
    bool descriptors_come_back_as_events_flow(pid_t demo_id, int before, int& events);
};

// A log listener of the event server with its greeting sent.
struct log_listener_client : tcp_test_client {
    log_listener_client(int port, std::string const& greeting) : tcp_test_client(port) { say(greeting); }

    bool received_exactly(std::string const& expected) {
        wait_for_line_ends(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')));
        take_for(milliseconds(50));
        return received == expected;
    }
};

void demo_fixture::check_answered_at_once(std::string const& tickers) {
    const auto asked = std::chrono::steady_clock::now();
    commander later(tickertalk_port);
    BOOST_TEST(later.ask("ListTickers", seconds(10)) == tickers);
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked);
    BOOST_TEST(waited.count() < 2000, "answered after " << waited.count() << " ms");
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_wrong_command_line_is_explained_and_opens_nothing, demo_fixture) {
    const std::string usage_line =
        "Usage: tickertalk_demo [--port N] [--event-port N] [--log-level LEVEL] [--partial-line-bound MS]\n";
    const struct {
        lines arguments;
        std::string in_err;
    } rows[] = {
        {{"--port"}, "tickertalk_demo: --port needs a value\n"},
        {{"--port", "65536"}, "tickertalk_demo: --port must be a whole number from 0 to 65535, not '65536'\n"},
        {{"--port", "-1"}, "not '-1'"},
        {{"--port", "63 01"}, "not '63 01'"},
        {{"--event-port"}, "tickertalk_demo: --event-port needs a value\n"},
        {{"--event-port", "65536"},
         "tickertalk_demo: --event-port must be a whole number from 0 to 65535, not '65536'\n"},
        {{"--event-port", "-1"}, "not '-1'"},
        {{"--log-level", "101"}, "tickertalk_demo: --log-level must be a whole number from 0 to 100, not '101'\n"},
        {{"--log-level", ""}, "not ''"},
        {{"--partial-line-bound", "0"},
         "tickertalk_demo: --partial-line-bound must be a whole number from 1 to 999999, not '0'\n"},
        {{"--partial-line-bound"}, "tickertalk_demo: --partial-line-bound needs a value\n"},
        {{"--verbose"}, "tickertalk_demo: unknown argument '--verbose'\n"},
        {{"6301"}, "unknown argument '6301'"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.in_err) {
            std::unique_ptr<child_process> run = run_to_end(TICKERTALK_DEMO, row.arguments);
            BOOST_TEST(run->exit_code == 2);
            BOOST_TEST(run->out() == "");
            BOOST_TEST(run->err().find(row.in_err) != std::string::npos);
            BOOST_TEST(run->err().find(usage_line) != std::string::npos);
        }
    }
    std::unique_ptr<child_process> help = run_to_end(TICKERTALK_DEMO, {"--port", "6301", "--help"});
    BOOST_TEST(help->exit_code == 0);
    BOOST_TEST(help->out().find(usage_line) == 0u);
    BOOST_TEST(help->err() == "");
}

BOOST_FIXTURE_TEST_CASE(a_tickertalk_port_in_use_ends_the_demo_with_1, demo_fixture) {
    // A port held by this test.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    BOOST_REQUIRE(holder >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), length) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    BOOST_REQUIRE(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    std::unique_ptr<child_process> run = run_to_end(TICKERTALK_DEMO, {"--port", port, "--event-port", "0"});
    ::close(holder);
    BOOST_TEST(run->exit_code == 1);
    // The port, the system's text and what to do, after whatever the event server said.
    const std::string why = "tickertalk_demo: cannot listen on tickertalk port " + port +
                            ": bind failed: (0x00002740) Only one usage of each socket address "
                            "(protocol/network address/port) is normally permitted. Give it another port with "
                            "--port N (below 1024 only root may listen), or stop the program that holds port " +
                            port + " (a quellmar or tickertalk_demo started before?).\n";
    const std::string err = run->err();
    BOOST_TEST((err.size() >= why.size() && err.compare(err.size() - why.size(), why.size(), why) == 0), err);
    BOOST_TEST(run->out().find(start_line_opening) == std::string::npos);
}

BOOST_FIXTURE_TEST_CASE(the_ready_line_names_the_chosen_ports_and_an_event_port_that_could_not_be_opened,
                        demo_fixture) {
    // Both ports chosen by the system: the line names the ones bound, the last line before the
    // demo serves, and a log listener connects to the event server's.
    start_demo();
    BOOST_TEST(tickertalk_port != 0);
    BOOST_TEST(event_server_port != 0);
    std::string out = demo->out();
    const std::string ready = start_line_opening + std::to_string(tickertalk_port) + ", event server on port " +
                              std::to_string(event_server_port) + "\n";
    BOOST_TEST(out.size() >= ready.size());
    BOOST_TEST(out.compare(out.size() - ready.size(), ready.size(), ready) == 0, out);
    { log_listener_client listener(event_server_port, "TICKER\r\n"); }
    stop_demo(SIGTERM);

    // The port asked for held by this test: the line and the error name it, the demo serves.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    BOOST_REQUIRE(holder >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), length) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    BOOST_REQUIRE(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    out = launch({"--port", "0", "--event-port", port}, std::chrono::steady_clock::now() + seconds(30));
    BOOST_TEST(event_server_port == 0);
    BOOST_TEST(out.find(start_line_opening + std::to_string(tickertalk_port) +
                        ", no event server (it could not listen)\n") != std::string::npos,
               out);
    BOOST_TEST(demo->err().find("Could not start event server: bind failed: (0x00002740) ") == 0u, demo->err());
    BOOST_TEST(demo->err().find("\nThe event server's port " + port + " could not be opened, ") != std::string::npos,
               demo->err());
    BOOST_TEST(demo->err().find("holds port " + port + " ") != std::string::npos, demo->err());
    commander client(tickertalk_port);
    BOOST_TEST(client.ask("ListTickers") == "ok");
    BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
    BOOST_TEST(demo->exit_code == 0);
    ::close(holder);
}

BOOST_FIXTURE_TEST_CASE(tickers_made_over_tickertalk_reach_the_renderer_the_listeners_and_the_clients, demo_fixture) {
    start_demo();
    log_listener_client plain(event_server_port, "TICKER\r\n");
    log_listener_client with_ttl(event_server_port, "TICKER TTL\r\n");
    // A client that asked for notifications, and one that gives the commands and gets none.
    tcp_test_client events(tickertalk_port);
    events.say("e protocol\r\n");
    BOOST_REQUIRE_EQUAL(events.next_line(), "e protocol tickertalk noevents");
    commander client(tickertalk_port);

    const std::string quotes =
        "<ticker><group name=\"quotes\"><section>Markets</section><element key=\"ACME\"><design>quote</design>"
        "<value label=\"name\" attribute=\"text\">ACME</value><value label=\"price\" attribute=\"text\">12.5</value>"
        "<log_msg>ACME up</log_msg><ttl>3</ttl></element></group></ticker>";
    BOOST_TEST(client.ask("AddTicker news") == "ok");
    BOOST_TEST(client.ask("AddTicker news") == "error {21}Ticker already exists");
    BOOST_TEST(client.ask("on_ticker news AddGroupAfterCurrent " + plaintalk_counted(quotes)) == "ok");
    // Three words after the group quotes; the first carries the log message.
    BOOST_TEST(client.ask("on_ticker news AddGroupFromText quotes weather " + plaintalk_counted("Rain later today") +
                          " crawl {0} {0} body 0 Weather {0}") == "ok");
    BOOST_TEST(client.ask("on_ticker news AddGroupFromText nowhere other x crawl {0} {0} body 0 x {0}") ==
               "error {24}AddGroupFromText failed.");
    BOOST_TEST(client.ask("on_ticker sport Flush") == "ok {23}Created ticker: 'sport' ok");
    BOOST_TEST(client.ask("ListTickers") == "ok {11}news\nsport\n");
    BOOST_TEST(client.ask("on_ticker news GetGroups") == "ok {15}quotes\nweather\n");

    // The renderer takes the first element; it is reported when the renderer asks for the next.
    BOOST_TEST(read_element("news") ==
               "design \"quote\"\n"
               "part \"name\" attribute \"text\" value \"ACME\"\n"
               "part \"price\" attribute \"text\" value \"12.5\"\n"
               "no sections\n");
    BOOST_TEST(read_element("news") ==
               "design \"crawl\"\n"
               "part \"body\" attribute \"text\" value \"Rain \"\n" +
                   sixteen_times("Markets"));
    // The main element of a group is logged with the group's name.
    BOOST_TEST(events.next_line() == "* run quotes?TTL=2 news");
    BOOST_TEST(plain.received_exactly("quotes\n"));
    BOOST_TEST(with_ttl.received_exactly("quotes?TTL=2\n"));

    // A paused ticker hands out nothing (and raises no event for it); the last element is reported.
    BOOST_TEST(client.ask("on_ticker news pause_ticker") == "ok {23}Running pause on ticker");
    BOOST_TEST(read_element("news") == "no element\n" + sixteen_times("Markets"));
    BOOST_TEST(events.next_line() == "* run Weather news");
    BOOST_TEST(client.ask("on_ticker news continue_ticker") == "ok {26}Running continue on ticker");
    BOOST_TEST(read_element("news") ==
               "design \"crawl\"\n"
               "part \"body\" attribute \"text\" value \"later \"\n" +
                   sixteen_times("Markets"));
    BOOST_TEST(plain.received_exactly("quotes\nWeather\n"));
    BOOST_TEST(with_ttl.received_exactly("quotes?TTL=2\nWeather\n"));

    BOOST_TEST(client.ask("DeleteTicker news") == "ok");
    BOOST_TEST(client.ask("DeleteTicker news") == "error {16}Ticker not found");
    BOOST_TEST(client.ask("ListTickers") == "ok {6}sport\n");
    BOOST_TEST(client.ask("on_ticker sport Rewind") == "error {43}Command not implemented on ticker: 'Rewind'");

    // The commander never got a notification, and the events client nothing more.
    events.take_for(milliseconds(100));
    BOOST_TEST(events.received == "");
    client.take_for(milliseconds(100));
    BOOST_TEST(client.received == "");

    // Stopped with its clients connected: they see the connection closed.
    stop_demo(SIGTERM);
    BOOST_TEST(client.wait_for_close());
    BOOST_TEST(events.wait_for_close());
}

BOOST_DATA_TEST_CASE_F(demo_fixture, every_stop_signal_stops_the_demo_cleanly_with_a_ticker_and_clients,
                       boost::unit_test::data::make({SIGINT, SIGTERM, SIGHUP}), signal_number) {
    start_demo({"--port", "0", "--log-level", "95"});
    log_listener_client listener(event_server_port, "TICKER TTL\r\n");
    commander client(tickertalk_port);
    BOOST_TEST(client.ask("protocol") == "protocol tickertalk noevents");
    BOOST_TEST(client.ask("on_ticker news AddGroupFromText {0} g " + plaintalk_counted("a b") +
                          " crawl {0} {0} body 0 m {0}") == "ok {22}Created ticker: 'news' ok");
    BOOST_TEST(read_element("news") ==
               "design \"crawl\"\npart \"body\" attribute \"text\" value \"a \"\nno sections\n");
    stop_demo(signal_number);
    BOOST_TEST(client.wait_for_close());
    BOOST_TEST(listener.wait_for_close());
    // The ticker's named objects went with it.
    BOOST_TEST(!std::filesystem::exists(root + "/objects/eventnews"));
    BOOST_TEST(!std::filesystem::exists(root + "/objects/memnews"));
}

// Started with the hang-up ignored, as nohup starts a program, the demo is not stopped by it: it
// goes on serving, and SIGTERM stops it. (nohup itself would write on the error stream when its
// input is a terminal.)
BOOST_FIXTURE_TEST_CASE(a_demo_started_through_nohup_serves_on_after_a_hang_up, demo_fixture) {
    through = {"/usr/bin/env", "--ignore-signal=HUP"};
    start_demo();
    demo->send(SIGHUP);
    std::this_thread::sleep_for(seconds(1));
    BOOST_TEST_REQUIRE(!demo->wait_for_exit(milliseconds(0)), "ended with " << demo->exit_code);
    check_answered_at_once();
    stop_demo(SIGTERM);
}

namespace {

// The limit of open files of a process, as its /proc limits show it; empty when not found.
std::string open_files_limit(pid_t process) {
    std::ifstream limits("/proc/" + std::to_string(process) + "/limits");
    std::string line;
    while (std::getline(limits, line))
        if (line.compare(0, 14, "Max open files") == 0) return line;
    return "";
}

// Waits until the count stays the same for a while: what the process has after its connections
// settled. -1 when it did not settle within the time.
int settled_descriptors(pid_t process, std::chrono::milliseconds patience = seconds(20));

bool demo_fixture::descriptors_come_back_as_events_flow(pid_t demo_id, int before, int& events) {
    while (events < 8) {
        read_element("news");
        ++events;
        if (settled_descriptors(demo_id, seconds(2)) == before) return true;
    }
    return false;
}

int settled_descriptors(pid_t process, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int last = descriptors_of(process);
    int same = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
        const int now = descriptors_of(process);
        same = now == last ? same + 1 : 0;
        last = now;
        if (same == 6) return now;
    }
    return -1;
}

// The soft limit of open files of this process set (no higher than the hard one) while it lives;
// programs started meanwhile inherit it.
class descriptor_limit_while_alive {
public:
    explicit descriptor_limit_while_alive(rlim_t limit) {
        BOOST_REQUIRE_EQUAL(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit set = saved_;
        set.rlim_cur = std::min(limit, saved_.rlim_max);
        BOOST_REQUIRE_EQUAL(::setrlimit(RLIMIT_NOFILE, &set), 0);
    }
    ~descriptor_limit_while_alive() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    descriptor_limit_while_alive(descriptor_limit_while_alive const&) = delete;
    descriptor_limit_while_alive& operator=(descriptor_limit_while_alive const&) = delete;

private:
    rlimit saved_{};
};

// What a peer that sent its request and its close together received, and whether the server
// closed the connection within the time.
struct closing_peer {
    std::string received;
    bool closed = false;
};

// Peers that each connect, pause, then send the request and their close in one go, and read
// until the server closes. They go in batches that pause together, so that a thousand take a
// few seconds; the time is for all of them.
std::vector<closing_peer> run_closing_peers(int port, std::string const& request, int count,
                                            std::chrono::milliseconds patience = seconds(30)) {
    const int batch = 50;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<closing_peer> peers;
    for (int first = 0; first < count; first += batch) {
        std::vector<std::unique_ptr<tcp_test_client>> clients;
        for (int i = first; i < std::min(count, first + batch); ++i) clients.emplace_back(new tcp_test_client(port));
        std::this_thread::sleep_for(milliseconds(50));
        for (auto& client : clients) client->say_and_close_sending(request);
        for (auto& client : clients) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            client->wait_for_close(std::max(left, milliseconds(0)));
            peers.push_back(closing_peer{client->received, client->closed});
        }
    }
    return peers;
}

// How many of the peers got the reply and then the server's close.
int answered_and_closed(std::vector<closing_peer> const& peers, std::string const& reply) {
    return static_cast<int>(std::count_if(
        peers.begin(), peers.end(), [&](closing_peer const& peer) { return peer.closed && peer.received == reply; }));
}

// Sets the limit of open files of a running process, both values, as the process would itself.
void limit_descriptors_of(pid_t process, rlim_t limit) {
    const rlimit lowered{limit, limit};
    BOOST_REQUIRE_EQUAL(::prlimit(process, RLIMIT_NOFILE, &lowered, nullptr), 0);
}

}  // namespace

// Tickertalk peers that send their request and their close together get their reply and then
// the server's close; every descriptor comes back, and new clients are served at once. (A log
// listener that greets with its close still reads: it is kept, below.)
BOOST_FIXTURE_TEST_CASE(peers_whose_request_comes_with_their_close_are_answered_and_closed, demo_fixture) {
    start_demo();
    const pid_t demo_id = demo->pid();
    {
        commander first(tickertalk_port);
        BOOST_REQUIRE_EQUAL(first.ask("ListTickers"), "ok");
    }
    const int before = settled_descriptors(demo_id);
    BOOST_REQUIRE(before > 0);
    const int count = 20;
    const std::vector<closing_peer> peers = run_closing_peers(tickertalk_port, "1 ListTickers\r\n", count);
    BOOST_TEST(answered_and_closed(peers, "1 ok\r\n") == count);
    BOOST_TEST(settled_descriptors(demo_id) == before);

    // A new client of each server is served at once: tickertalk answers, the event server keeps
    // a listener that greets.
    check_answered_at_once();
    log_listener_client listener(event_server_port, "TICKER\r\n");
    BOOST_TEST(!listener.wait_for_close(milliseconds(300)));
    stop_demo(SIGTERM);
}

namespace {

// The processor time the process has used so far, in seconds; -1 when it cannot be read.
double processor_seconds(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    // After the name: the state, then fields 4 to 13, then the user and the system time.
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i) fields >> field;
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// Log listeners that greet with their close, as `echo TICKER | nc -N host 6300` does, the close in
// the greeting's segment or in one of its own, get the events that follow, as the listener beside
// them does, and the demo has nothing to do for them meanwhile. Once they close for good, the next
// events let them go, and their descriptors with them.
BOOST_FIXTURE_TEST_CASE(listeners_that_greet_with_their_close_get_the_events_until_they_go, demo_fixture) {
    start_demo({"--port", "0", "--log-level", "80"});
    const pid_t demo_id = demo->pid();
    commander client(tickertalk_port);
    // Two elements with log messages: each element the renderer takes is an event.
    const std::string group =
        "<group name=\"g\"><element key=\"a\"><design>d</design><log_msg>first</log_msg></element>"
        "<element key=\"b\"><design>d</design><log_msg>second</log_msg></element></group>";
    BOOST_REQUIRE_EQUAL(client.ask("on_ticker news AddGroupAfterCurrent " + plaintalk_counted(group)),
                        "ok {22}Created ticker: 'news' ok");
    log_listener_client beside(event_server_port, "TICKER\r\n");
    // The renderer takes an element: each one it asks for from now on reports the one before.
    read_element("news");
    const int before = settled_descriptors(demo_id);
    BOOST_REQUIRE(before > 0);

    std::unique_ptr<tcp_test_client> in_one(new tcp_test_client(event_server_port));
    in_one->say_and_close_sending("TICKER\r\n");
    std::unique_ptr<tcp_test_client> in_two(new tcp_test_client(event_server_port));
    in_two->say("TICKER\r\n");
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (occurrences(demo->out(), "Listener connected on FD# ") < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    in_two->close_sending();
    // The demo has seen both ends (or let the listeners go at them).
    while (occurrences(demo->out(), "ended its stream") < 2 &&
           demo->out().find("closed it's connection.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    BOOST_TEST(occurrences(demo->out(), "Listener connected on FD# ") == 3);

    // No read waits on them any more: the demo stays idle.
    const double used_before = processor_seconds(demo_id);
    std::this_thread::sleep_for(seconds(1));
    const double used = processor_seconds(demo_id) - used_before;
    BOOST_TEST(used < 0.5, "the demo used " << used << " s of processor time in 1 s");

    for (int i = 0; i < 2; ++i) read_element("news");
    BOOST_REQUIRE(beside.wait_for_line_ends(2));
    for (tcp_test_client* listener : {in_one.get(), in_two.get()}) {
        BOOST_TEST(listener->wait_for_line_ends(2));
        listener->take_for(milliseconds(50));
        BOOST_TEST(listener->received == beside.received);
        BOOST_TEST(!listener->closed);
    }
    BOOST_TEST(demo->out().find("closed it's connection.") == std::string::npos);

    // Gone for good: a send to each fails once the system has turned the first one away.
    in_one.reset();
    in_two.reset();
    int events = 2;
    const bool given_back = descriptors_come_back_as_events_flow(demo_id, before, events);
    BOOST_TEST(given_back, "descriptors: " << descriptors_of(demo_id) << ", before the listeners: " << before);
    BOOST_TEST(occurrences(demo->out(), "closed it's connection.") == 2);
    // The listener beside them got every event.
    BOOST_TEST(beside.wait_for_line_ends(static_cast<std::size_t>(events)));
    stop_demo(SIGTERM);
}

// A thousand such peers against a demo that may open 1,024 descriptors: each is answered and
// closed, the descriptors come back, and a new client is answered at once.
BOOST_FIXTURE_TEST_CASE(a_thousand_peers_whose_request_comes_with_their_close_leave_the_demo_answering, demo_fixture) {
    start_demo();
    const pid_t demo_id = demo->pid();
    limit_descriptors_of(demo_id, 1024);
    BOOST_REQUIRE(open_files_limit(demo_id).find(" 1024 ") != std::string::npos);
    {
        commander first(tickertalk_port);
        BOOST_REQUIRE_EQUAL(first.ask("ListTickers"), "ok");
    }
    const int before = settled_descriptors(demo_id);
    BOOST_REQUIRE(before > 0);

    const int count = 1000;
    const std::vector<closing_peer> peers = run_closing_peers(tickertalk_port, "1 ListTickers\r\n", count);
    BOOST_TEST(answered_and_closed(peers, "1 ok\r\n") == count);

    check_answered_at_once();
    BOOST_TEST(settled_descriptors(demo_id) == before, "descriptors before the peers: " << before);
    stop_demo(SIGTERM);
}

BOOST_FIXTURE_TEST_CASE(connect_and_close_cycles_on_the_event_server_leave_tickertalk_answering, demo_fixture) {
    {
        descriptor_limit_while_alive limit(1024);
        start_demo();
    }
    const pid_t demo_id = demo->pid();
    BOOST_REQUIRE(open_files_limit(demo_id).find(" 1024 ") != std::string::npos);
    {
        commander first(tickertalk_port);
        BOOST_REQUIRE_EQUAL(first.ask("ListTickers"), "ok");
        // Elements with log messages: each element the renderer takes is an event.
        const std::string group =
            "<group name=\"g\"><element key=\"a\"><design>d</design><log_msg>first</log_msg></element>"
            "<element key=\"b\"><design>d</design><log_msg>second</log_msg></element></group>";
        BOOST_REQUIRE_EQUAL(first.ask("on_ticker news AddGroupAfterCurrent " + plaintalk_counted(group)),
                            "ok {22}Created ticker: 'news' ok");
    }
    read_element("news");
    const int before = settled_descriptors(demo_id);
    BOOST_REQUIRE(before > 0);

    // More cycles than the demo has descriptors; each one ends its stream before it sends a byte,
    // an empty greeting: it is kept until a send to it fails, and at its address's bound the
    // oldest of them makes room for the next.
    for (int i = 0; i < 1500; ++i) tcp_test_client passing(event_server_port);

    // A new tickertalk connection is answered at once.
    check_answered_at_once("ok {5}news\n");
    // And once events flow, every descriptor comes back.
    int events = 0;
    const bool given_back = descriptors_come_back_as_events_flow(demo_id, before, events);
    BOOST_TEST(given_back, "descriptors: " << descriptors_of(demo_id) << ", before the cycles: " << before);
    stop_demo(SIGTERM);
}

BOOST_FIXTURE_TEST_CASE(a_burst_of_clients_that_reset_leaves_memory_as_it_was_and_others_served_meanwhile,
                        demo_fixture) {
    freed_memory_returned returning;
    start_demo();
    {
        // Sixty tickers: the list of their names, the reply to ListTickers, is about 2 KB.
        commander setup(tickertalk_port);
        for (int i = 0; i < 60; ++i) {
            const std::string number = std::to_string(1000 + i).substr(1);
            BOOST_REQUIRE_EQUAL(setup.ask("AddTicker ticker_with_a_rather_long_name_" + number), "ok");
        }
        BOOST_REQUIRE_GT(setup.ask("ListTickers").size(), 1900u);
    }
    reset_burst::settings chosen;
    chosen.port = tickertalk_port;
    chosen.server = demo->pid();
    chosen.request = "r ListTickers\r\n";
    chosen.requests_per_client = 2000;
    chosen.clients = 160;
    chosen.parallel = 8;
    chosen.probe_request = "p ListTickers\r\n";
    const reset_burst::figures burst = reset_burst::run(chosen);
    BOOST_TEST_MESSAGE("burst of " << chosen.clients << " clients in " << burst.seconds << " s: resident "
                                   << burst.resident_before << " KiB before, " << burst.resident_peak
                                   << " at the peak, " << burst.resident_after << " after; the probe's longest wait "
                                   << burst.probe_worst_ms << " ms in " << burst.probe_replies << " replies");
    BOOST_TEST(burst.failure == "");
    BOOST_TEST(burst.clients_done == chosen.clients);
    // Each client's 2,000 requests wait their turns: the probe's are answered between them.
    BOOST_TEST(burst.probe_replies > 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer makes every request cost many times more; the order of turns is held there by
    // the plaintalk and completion port tests, which count rather than time.
    BOOST_TEST(burst.probe_worst_ms < 100.0);
#endif
    // What the clients' connections held goes back to the system.
    const long back_to = burst.resident_before + burst.resident_before / 5;
    const double returned = reset_burst::seconds_until_resident_at_most(demo->pid(), back_to, seconds(5));
    BOOST_TEST(returned >= 0, "resident " << reset_burst::resident_kib(demo->pid()) << " KiB, not back to " << back_to
                                          << " KiB within 5 s");
    stop_demo(SIGTERM);
}

namespace {

// What the demo's runs have written so far, their logs and error streams, as the files on disk
// hold it.
std::uintmax_t written_bytes(std::string const& folder) {
    std::uintmax_t total = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().compare(0, 5, "demo-") == 0) total += entry.file_size();
    return total;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_huge_malformed_group_document_is_logged_by_its_escaped_start_while_others_are_served,
                        demo_fixture) {
    start_demo();
    commander sender(tickertalk_port);
    commander probe(tickertalk_port);
    BOOST_REQUIRE_EQUAL(probe.ask("AddTicker news"), "ok");
    const std::uintmax_t before = written_bytes(root);

    // 60 MiB that are not XML: near the start the bytes that colour a console, and a CR LF that
    // would start a forged log line, and a NUL.
    const std::string start("<group name=\"g\">\x1b[31m\r\n12:00:00 [tickertalk] forged\0", 52);
    std::string document = start;
    document.resize(std::size_t{60} << 20, 'x');
    const std::string request = "big on_ticker news AddGroupAfterCurrent " + plaintalk_counted(document) + "\r\n";
    document.clear();
    document.shrink_to_fit();
    bool sent = false;
    std::atomic<bool> sending_done(false);
    std::thread sending([&] {
        sent = sender.send_all(request);
        sending_done = true;
    });

    // The probe asks over and over while the document arrives and is refused; its waits count
    // from the end of the sending, when the whole document is at the demo's door.
    long longest_ms = 0;
    int probes = 0;
    std::string refused = "<nothing within the time>";
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const bool all_sent = sending_done;
        const auto asked = std::chrono::steady_clock::now();
        const std::string answer = probe.ask("ListTickers", seconds(30));
        const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked);
        BOOST_REQUIRE_EQUAL(answer, "ok {5}news\n");
        if (!all_sent) {
            // A pause between probes, as a client that is not flooding.
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        longest_ms = std::max<long>(longest_ms, static_cast<long>(waited.count()));
        ++probes;
        sender.take_for(milliseconds(3));
        if (soul::plaintalk_line_length(sender.received) != 0) {
            refused = sender.next_line();
            break;
        }
    }
    sending.join();
    BOOST_REQUIRE(sent);
    const std::uintmax_t growth = written_bytes(root) - before;
    BOOST_TEST_MESSAGE("a 60 MiB malformed document: the log grew by " << growth << " bytes; the probe's longest wait "
                                                                       << longest_ms << " ms in " << probes
                                                                       << " replies");
    BOOST_TEST(refused == "big error {28}AddGroupAfterCurrent failed.");
    BOOST_TEST(growth < 10000u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Generous: the document is refused in one short step of the loop.
    BOOST_TEST(longest_ms < 100);
#endif
    // The document's start escaped, with its length; none of its control bytes on disk.
    const std::string err = demo->err();
    BOOST_TEST(err.find("XML with error: \n<group name=\\\"g\\\">\\x1b[31m\\r\\n12:00:00 [tickertalk] forged\\0xxx") !=
               std::string::npos);
    BOOST_TEST(err.find("xx\"...62914560 bytes\"\n") != std::string::npos);
    const std::string out = demo->out();
    for (std::string const& text : {out, err}) {
        BOOST_TEST(text.find('\x1b') == std::string::npos);
        BOOST_TEST(text.find('\0') == std::string::npos);
        BOOST_TEST(text.find("\n12:00:00 [tickertalk] forged") == std::string::npos);
    }
    BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
    BOOST_TEST(demo->exit_code == 0);
}

BOOST_FIXTURE_TEST_CASE(a_request_with_a_count_that_is_not_all_digits_makes_no_ticker, demo_fixture) {
    start_demo();
    commander client(tickertalk_port);
    for (const char* count : {"{-5}", "{+5}", "{ 5}", "{5 }", "{5x}"}) {
        BOOST_TEST_CONTEXT(count) {
            BOOST_TEST(client.ask(std::string("AddTicker ") + count + "abcde") == "error {9}bad count");
            BOOST_TEST(client.ask("ListTickers") == "ok");
        }
    }
    // A leading zero is a digit.
    BOOST_TEST(client.ask("AddTicker {05}abcde") == "ok");
    BOOST_TEST(client.ask("ListTickers") == "ok {6}abcde\n");
    BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
    BOOST_TEST(demo->exit_code == 0);
}

// The service runs at most 61 tickers: a 62nd new one is refused with the bound's text, but the
// bound is on new tickers only: at it, a name the service has already is answered as it is at any
// time, its ticker still takes commands, and a ticker deleted makes room for a new one.
BOOST_FIXTURE_TEST_CASE(at_the_bound_of_tickers_only_a_new_one_is_refused, demo_fixture) {
    start_demo();
    commander client(tickertalk_port);
    for (int i = 0; i < 61; ++i) BOOST_REQUIRE_EQUAL(client.ask("AddTicker t" + std::to_string(100 + i)), "ok");
    const std::string too_many =
        "error " + plaintalk_counted("Too many tickers: the service runs at most 61 tickers at a time");
    BOOST_TEST(client.ask("AddTicker t999") == too_many);
    BOOST_TEST(client.ask("AddTicker t100") == "error {21}Ticker already exists");
    BOOST_TEST(client.ask("on_ticker t160 Flush") == "ok");
    BOOST_TEST(client.ask("DeleteTicker t100") == "ok");
    BOOST_TEST(client.ask("AddTicker t999") == "ok");
    BOOST_TEST(client.ask("AddTicker t998") == too_many);
    stop_demo(SIGTERM);
}

namespace {

long long milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The text of a file, byte for byte.
std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    BOOST_REQUIRE_MESSAGE(in, "cannot read " << path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One kind of unfinished request, as a client that stalls or an attacker sends it: its first
// bytes and, unless it stays silent, one more byte every feed period.
struct unfinished_kind {
    const char* name;
    std::string start;
    const char* fed;  // empty: silent after its start
};

const unfinished_kind unfinished_kinds[] = {
    {"a command cut short", "1 ListTick", ""},
    {"a tag alone", "x", ""},
    {"a count cut short", "1 AddTicker {1", ""},
    {"a counted field cut short", "1 AddTicker {100}abc", ""},
    {"a command fed a byte at a time", "1 ListTick", "k"},
    {"a counted field fed a byte at a time", "1 AddTicker {100}abc", "d"},
    // The second spell: a whole request answered first.
    {"a command fed a byte at a time after a whole request", "1 ListTickers\r\n2 ListTick", "k"},
    // A carriage return is no message, but it does not hide one begun after it.
    {"a carriage return, then a command cut short", "1 ListTickers\n\r2 ListTick", ""},
    // The carriage returns are counted afresh for each message: those of twelve requests ended LF
    // CR, more than the bytes of the part that follows them, hide nothing of it.
    {"many requests ended LF CR, then a command cut short",
     "1 ListTickers\n\r1 ListTickers\n\r1 ListTickers\n\r1 ListTickers\n\r"
     "1 ListTickers\n\r1 ListTickers\n\r1 ListTickers\n\r1 ListTickers\n\r"
     "1 ListTickers\n\r1 ListTickers\n\r1 ListTickers\n\r1 ListTickers\n\r2 List",
     ""},
    // And after a refused request: twelve before it hide nothing of the shorter part after it.
    {"carriage returns, then a refused request, then a command cut short",
     "\r\r\r\r\r\r\r\r\r\r\r\r1 AddTicker {5x\n2 List", ""},
    // What the service drops of a request still leaves it unfinished: of a ticker name all but
    // what a name may hold, of a refused request all up to its line feed.
    {"a ticker name past what a name may hold, cut short", "1 AddTicker " + std::string(300, 'n'), ""},
    {"a refused request cut short", "1 AddTicker {5x abc", ""},
};

// The start of the line the reader writes on the error stream for a chunk with a bad count.
const char bad_count_report[] = "plaintalk: bad raw count digit in: '";

// A peer of an unfinished kind on a plain socket, and when the server closed it.
struct unfinished_peer {
    int fd;
    unfinished_kind const* kind;
    std::chrono::steady_clock::time_point connected;
    long long closed_after;  // milliseconds from its connect; -1 while open
};

// Connects a peer of the kind and sends its first bytes; fd -1 when the server refused it at once.
unfinished_peer start_unfinished_peer(int port, unfinished_kind const& kind) {
    unfinished_peer peer{reset_burst::connect_to(port), &kind, std::chrono::steady_clock::now(), -1};
    if (peer.fd >= 0 && !reset_burst::send_now(peer.fd, kind.start)) peer.closed_after = 0;
    return peer;
}

// Whether the server has closed the connection (orderly or with a reset); what it sent before is
// read and dropped.
bool closed_reading_away(int fd) {
    char bytes[256];
    for (;;) {
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// Feeds every open peer of a fed kind its byte, and notes the peers the server has closed.
void tend_unfinished_peers(std::vector<unfinished_peer>& peers, bool feed) {
    for (unfinished_peer& peer : peers) {
        if (peer.fd < 0 || peer.closed_after >= 0) continue;
        if (closed_reading_away(peer.fd))
            peer.closed_after = milliseconds_since(peer.connected);
        else if (feed && *peer.kind->fed != '\0')
            reset_burst::send_now(peer.fd, peer.kind->fed);
    }
}

// The first line of the output that holds the text; empty when none does.
std::string line_with(std::string const& output, std::string const& text) {
    const std::size_t at = output.find(text);
    if (at == std::string::npos) return "";
    const std::size_t start = output.rfind('\n', at);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return output.substr(first, output.find('\n', at) - first);
}

// The number after the text in the first line of the output that holds it; -1 when none does.
long long number_after(std::string const& output, std::string const& text) {
    const std::size_t at = output.find(text);
    if (at == std::string::npos) return -1;
    return std::atoll(output.c_str() + at + text.size());
}

}  // namespace

// Every kind of unfinished request, silent or fed a byte at a time, also after a whole request,
// is closed once it has waited the bound, not before, with one line in the log each. Clients
// that are quiet between whole requests (one of them ends its lines LF CR, leaving a carriage
// return that begins nothing), one that sent nothing yet and a log listener of the event server
// are kept.
BOOST_FIXTURE_TEST_CASE(unfinished_requests_are_closed_after_the_bound_and_quiet_clients_are_kept, demo_fixture) {
    const long long bound = 2000;
    start_demo({"--port", "0", "--partial-line-bound", std::to_string(bound)});
    commander between_requests(tickertalk_port);
    BOOST_REQUIRE_EQUAL(between_requests.ask("ListTickers"), "ok");
    commander notified(tickertalk_port);
    BOOST_REQUIRE_EQUAL(notified.ask("protocol"), "protocol tickertalk noevents");
    commander not_begun(tickertalk_port);
    tcp_test_client lf_then_cr(tickertalk_port);
    lf_then_cr.say("1 ListTickers\n\r");
    BOOST_REQUIRE_EQUAL(lf_then_cr.next_line(), "1 ok");
    log_listener_client listener(event_server_port, "TICKER\r\n");

    std::vector<unfinished_peer> peers;
    for (unfinished_kind const& kind : unfinished_kinds) peers.push_back(start_unfinished_peer(tickertalk_port, kind));
    const auto started = std::chrono::steady_clock::now();
    auto fed = started;
    while (milliseconds_since(started) < 3 * bound) {
        const bool feed = std::chrono::steady_clock::now() - fed >= milliseconds(100);
        if (feed) fed = std::chrono::steady_clock::now();
        tend_unfinished_peers(peers, feed);
        std::this_thread::sleep_for(milliseconds(10));
    }
    for (unfinished_peer const& peer : peers) {
        BOOST_TEST_CONTEXT(peer.kind->name) {
            BOOST_TEST(peer.closed_after >= bound);
            BOOST_TEST(peer.closed_after <= bound + 1500);
        }
        ::close(peer.fd);
    }
    const std::string out = demo->out();
    std::size_t logged = 0;
    for (std::size_t at = 0; (at = out.find("No complete line within 2000 ms", at)) != std::string::npos; ++at)
        ++logged;
    BOOST_TEST(logged == std::size(unfinished_kinds));

    // The quiet ones are served as ever.
    BOOST_TEST(between_requests.ask("ListTickers", seconds(10)) == "ok");
    BOOST_TEST(notified.ask("ListTickers", seconds(10)) == "ok");
    BOOST_TEST(not_begun.ask("ListTickers", seconds(10)) == "ok");
    lf_then_cr.say("2 ListTickers\n\r");
    BOOST_TEST(lf_then_cr.next_line(seconds(10)) == "2 ok");
    listener.take_for(milliseconds(100));
    BOOST_TEST(!listener.closed);
    stop_demo(SIGTERM, bad_count_report);
}

// 1,100 unfinished requests against a demo that may open 1,024 descriptors: those it has no
// descriptor for are closed at once, the others when they have waited the bound, not before; a
// new client that tries again whenever it was closed unanswered is answered once they are gone.
BOOST_FIXTURE_TEST_CASE(unfinished_requests_at_the_descriptor_limit_keep_new_clients_out_no_longer_than_the_bound,
                        demo_fixture) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers need descriptors of their own in a demo that has none left; the plain build
    // runs this case.
    BOOST_TEST_MESSAGE("skipped under the sanitizers: they cannot run without descriptors");
    return;
#endif
    const unsigned count = 1100;
    descriptor_limit_while_alive room(RLIM_INFINITY);
    rlimit allowed{};
    BOOST_REQUIRE_EQUAL(::getrlimit(RLIMIT_NOFILE, &allowed), 0);
    BOOST_REQUIRE(allowed.rlim_cur == RLIM_INFINITY || allowed.rlim_cur >= count + 200);
    const long long bound = 3000;
    start_demo({"--port", "0", "--partial-line-bound", std::to_string(bound)});
    limit_descriptors_of(demo->pid(), 1024);
    {
        commander first(tickertalk_port);
        BOOST_REQUIRE_EQUAL(first.ask("ListTickers"), "ok");
    }

    std::vector<unfinished_peer> peers;
    for (unsigned i = 0; i < count; ++i)
        peers.push_back(start_unfinished_peer(tickertalk_port, unfinished_kinds[i % std::size(unfinished_kinds)]));
    const auto attack = std::chrono::steady_clock::now();
    auto fed = attack;
    // A new client that tries again whenever it was closed unanswered.
    reset_burst::persistent_asker newcomer(tickertalk_port, "n ListTickers\r\n", "n ok\r\n");
    long long answered_after = -1;
    while (milliseconds_since(attack) < bound + 5000) {
        const bool feed = std::chrono::steady_clock::now() - fed >= milliseconds(300);
        if (feed) fed = std::chrono::steady_clock::now();
        tend_unfinished_peers(peers, feed);
        if (answered_after < 0 && newcomer.answered()) answered_after = milliseconds_since(attack);
        const bool all_closed = std::all_of(peers.begin(), peers.end(), [](unfinished_peer const& peer) {
            return peer.fd < 0 || peer.closed_after >= 0;
        });
        if (all_closed && answered_after >= 0) break;
        std::this_thread::sleep_for(milliseconds(20));
    }

    // Closed at once (within half the bound: no descriptor for them), held for the bound, or
    // closed too early.
    unsigned shed = 0, held = 0, early = 0, open = 0;
    for (unfinished_peer const& peer : peers) {
        if (peer.fd < 0 || (peer.closed_after >= 0 && peer.closed_after < bound / 2))
            ++shed;
        else if (peer.closed_after < 0)
            ++open;
        else if (peer.closed_after < bound)
            ++early;
        else
            ++held;
        if (peer.fd >= 0) ::close(peer.fd);
    }
    BOOST_TEST_MESSAGE("closed at once " << shed << ", held " << held << ", a new client answered after "
                                         << answered_after << " ms");
    BOOST_TEST(open == 0u);
    BOOST_TEST(early == 0u);
    BOOST_TEST(shed >= count - 1024);
    BOOST_TEST(held >= 900u);
    BOOST_TEST((answered_after >= 0 && answered_after <= bound + 2000), "answered after " << answered_after << " ms");
    check_answered_at_once();
    stop_demo(SIGTERM, bad_count_report);
}

// A counted field that keeps arriving at more than the minimum rate (500 bytes a second) is taken
// whole however many bounds it takes, as a large group document over a slow link; one that
// arrives slower is cut once the bound and the time its bytes earned are spent.
BOOST_FIXTURE_TEST_CASE(a_counted_field_at_the_minimum_rate_is_taken_whole_and_a_slower_one_is_cut, demo_fixture) {
    const long long bound = 2000;
    start_demo({"--port", "0", "--partial-line-bound", std::to_string(bound)});
    commander fast(tickertalk_port);
    BOOST_REQUIRE_EQUAL(fast.ask("AddTicker news"), "ok");
    const int slow = reset_burst::connect_to(tickertalk_port);
    BOOST_REQUIRE(slow >= 0);

    // 1 MiB at 200 KB a second: five seconds, two and a half bounds.
    const std::string group =
        "<group name=\"big\"><element key=\"k\"><design>d</design><value label=\"v\" "
        "attribute=\"text\">" +
        std::string(std::size_t{1} << 20, 'x') + "</value></element></group>";
    const std::string request = "2 on_ticker news AddGroupAfterCurrent " + plaintalk_counted(group) + "\r\n";
    // 300 bytes a second: the bound and the time earned run out at 2000 ms + 2 ms per byte, at
    // five seconds.
    BOOST_REQUIRE(reset_burst::send_now(slow, "s AddTicker {100000}"));
    const auto started = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    long long slow_closed_after = -1;
    for (int tick = 1; milliseconds_since(started) < 4 * bound; ++tick) {
        const std::size_t due = std::min(request.size(), static_cast<std::size_t>(tick) * 20000);
        if (sent < due) {
            BOOST_REQUIRE(fast.send_all(request.substr(sent, due - sent)));
            sent = due;
        }
        if (slow_closed_after < 0) {
            if (reset_burst::closed_by_peer(slow))
                slow_closed_after = milliseconds_since(started);
            else
                reset_burst::send_now(slow, std::string(30, 's'));
        }
        const auto next = started + milliseconds(100 * tick);
        std::this_thread::sleep_until(next);
        if (sent == request.size() && slow_closed_after >= 0) break;
    }
    BOOST_TEST(milliseconds_since(started) >= 5000);
    BOOST_TEST(fast.next_line(seconds(10)) == "2 ok");
    BOOST_TEST(fast.ask("on_ticker news GetGroups") == "ok {4}big\n");
    BOOST_TEST(slow_closed_after >= 4500);
    BOOST_TEST(slow_closed_after <= 6500);
    ::close(slow);
    stop_demo(SIGTERM);
}

// A data hub that sends the sample stream (the group, its separator and the line end after it)
// and then nothing, as a hub between updates, keeps its one subscription past the bound: it sees
// one request, the demo loses no connection and the group stays as it came.
BOOST_FIXTURE_TEST_CASE(a_quiet_hub_keeps_its_one_subscription_past_the_bound, demo_fixture) {
    quellmar_test::fake_data_hub hub(quellmar_test::hub_stream{file_bytes(HUB_SAMPLE_STREAM)});
    const long long bound = 1000;
    start_demo({"--port", "0", "--partial-line-bound", std::to_string(bound)});
    // The exerciser's group document, its subscribe URL naming this hub.
    std::string document = file_bytes(HUB_GROUP_DOCUMENT);
    const std::string sample_url = "http://127.0.0.1:8629/groups?id_node=default";
    const std::size_t url_at = document.find(sample_url);
    BOOST_REQUIRE(url_at != std::string::npos);
    document.replace(url_at, sample_url.size(), hub.url());
    commander client(tickertalk_port);
    BOOST_REQUIRE_EQUAL(client.ask("on_ticker news AddGroupAfterCurrent " + plaintalk_counted(document)),
                        "ok {22}Created ticker: 'news' ok");

    std::string group;
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while ((group = client.ask("on_ticker news GetGroupsWithContent")).find("Air Canada") == std::string::npos)
        BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, "the hub's group did not arrive: " << group);
    std::this_thread::sleep_for(milliseconds(3 * bound));
    BOOST_TEST(hub.requests() == 1);
    BOOST_TEST(client.ask("on_ticker news GetGroupsWithContent") == group);
    BOOST_TEST(demo->out().find("Reconnecting") == std::string::npos, demo->out());
    stop_demo(SIGTERM);
}

namespace {

// Gives the ticker "news" a group whose one element holds 4 MiB: each of its replies to
// GetGroupsWithContent is larger than what the systems' buffers take at once.
void add_big_group(commander& setup) {
    const std::string group =
        "<group name=\"big\"><element key=\"k\"><design>crawl</design><value label=\"body\" "
        "attribute=\"text\">" +
        std::string(std::size_t{4} << 20, 'x') + "</value><log_msg>m</log_msg></element></group>";
    BOOST_REQUIRE_EQUAL(setup.ask("on_ticker news AddGroupAfterCurrent " + plaintalk_counted(group)),
                        "ok {22}Created ticker: 'news' ok");
}

// Four requests for the big group's content, sent with the peer's close: more than 16 MiB of replies.
std::string big_replies_requests() {
    std::string requests;
    for (int i = 0; i < 4; ++i) requests += "r on_ticker news GetGroupsWithContent\r\n";
    return requests;
}

// The bytes of the replies to the four requests.
std::size_t big_replies_bytes(commander& setup) {
    // "r " + the reply's fields + CR LF for each of four requests.
    const std::size_t total =
        4 * (std::string("r ").size() + setup.ask("on_ticker news GetGroupsWithContent").size() + 2);
    BOOST_REQUIRE_GT(total, std::size_t{16} << 20);
    return total;
}

// A peer that sends the four requests and reads nothing until the first of its replies reaches
// it: the demo then holds the rest for it.
int ask_for_big_replies(int port) {
    const int fd = reset_burst::connect_to(port);
    BOOST_REQUIRE(fd >= 0);
    BOOST_REQUIRE(reset_burst::send_all(fd, big_replies_requests()));
    pollfd arrived{fd, POLLIN, 0};
    BOOST_REQUIRE_EQUAL(::poll(&arrived, 1, 60000), 1);
    return fd;
}

// Reads until `bytes` have come, the peer closed or the time is up; how many came.
std::size_t read_bytes(int fd, std::size_t bytes, milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<char> buffer(1 << 20);
    std::size_t got = 0;
    while (got < bytes) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    return got;
}

}  // namespace

// Two peers send requests whose replies make 16 MiB together with their close. One reads at
// 200 KB/s, longer than the bound: it keeps taking bytes, so it gets every one of them and then
// the end of the stream. The other reads nothing: its connection is reset (an error, not an end
// it could take for the end of the replies) once it has taken nothing for the bound: not before
// the bound from its close, and not long after the bound from the last bytes its system took
// (what reaches its side at once fills its receive buffer); the log says how many bytes were left.
BOOST_FIXTURE_TEST_CASE(a_peer_that_ends_its_stream_gets_its_replies_at_its_pace_or_a_reset_if_it_takes_none,
                        demo_fixture) {
    // The bound of a peer that ended its stream: the partial line bound, 60 s.
    const milliseconds bound(60000);
    start_demo();
    commander setup(tickertalk_port);
    add_big_group(setup);
    const std::size_t total = big_replies_bytes(setup);
    const std::string requests = big_replies_requests();

    closing_requester slow(tickertalk_port, requests);
    closing_requester idle(tickertalk_port, requests);
    bool reset_seen = false;
    std::thread idle_side([&] {
        reset_seen = idle.await_reset(std::chrono::duration_cast<seconds>(bound) + seconds(20));
        idle.read_rest(seconds(10));
    });
    slow.read_at(200 * 1000, seconds(150));
    idle_side.join();

    const auto seconds_to_end = [](closing_requester const& peer) {
        return std::chrono::duration<double>(peer.ended - peer.closed_sending).count();
    };
    const std::string out = demo->out();
    const long long left = number_after(out, "resetting this connection, which holds ");
    BOOST_TEST_MESSAGE("replies of " << total << " bytes; the 200 KB/s reader got " << slow.received << " bytes and "
                                     << slow.end << " after " << seconds_to_end(slow) << " s; the reader of none "
                                     << (reset_seen ? "was reset" : "saw no reset") << ", got " << idle.received
                                     << " bytes and " << idle.end << " after " << seconds_to_end(idle)
                                     << " s; the log: " << line_with(out, "The peer ended its stream"));
    BOOST_TEST(slow.received == total);
    BOOST_TEST(slow.end == stream_end::clean);
    BOOST_TEST(seconds_to_end(slow) > std::chrono::duration<double>(bound).count());

    BOOST_TEST(reset_seen);
    BOOST_TEST(idle.end == stream_end::reset);
    const double last_taken_to_end = std::chrono::duration<double>(idle.ended - idle.arrived_by).count();
    BOOST_TEST_MESSAGE("the reader of none last took bytes " << last_taken_to_end << " s before its reset");
    BOOST_TEST(seconds_to_end(idle) >= std::chrono::duration<double>(bound).count() - 0.1);
    BOOST_TEST(last_taken_to_end < std::chrono::duration<double>(bound).count() + 10);
    // What it got and what the log counts make the replies: the log counts all its system had not
    // taken, in the run's output and in the send buffer.
    BOOST_REQUIRE_GE(left, 0);
    BOOST_TEST(idle.received + static_cast<std::size_t>(left) == total);
    BOOST_TEST(out.find("resetting this connection") == out.rfind("resetting this connection"));
    stop_demo(SIGTERM);
}

// The second spell: a peer that ended its stream takes its replies for three bounds and a quarter,
// then stops. It is kept while it takes bytes, though the system's send buffer took megabytes of
// the replies at once and writes complete rarely at its pace; once it stops, it is reset when it
// has taken nothing for the bound: not before the bound from the last bytes its system took, and
// within half a bound after it (the bound is long enough for the looks at what the peer took and a
// busy host). Its reading ends a quarter of a bound past a whole number of them: a drain that
// looked only once a bound would see its last bytes at the look three quarters of a bound later,
// and reset it a bound after that, past the allowance.
BOOST_FIXTURE_TEST_CASE(a_peer_that_ended_its_stream_is_reset_a_bound_after_it_stops_taking_its_replies, demo_fixture) {
    const milliseconds bound(4000);
    start_demo({"--port", "0", "--partial-line-bound", std::to_string(bound.count())});
    commander setup(tickertalk_port);
    add_big_group(setup);
    const std::string requests = big_replies_requests();

    closing_requester reader(tickertalk_port, requests);
    const milliseconds reading = 3 * bound + bound / 4;
    reader.read_at(200 * 1000, std::chrono::duration_cast<seconds>(reading));
    const std::size_t taken_while_reading = reader.received;
    const stream_end while_reading = reader.end;
    const bool reset_seen = reader.await_reset(seconds(30));
    const auto since = [&](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration_cast<milliseconds>(reader.ended - from).count();
    };
    BOOST_TEST_MESSAGE("the reader took " << taken_while_reading << " bytes in " << reading.count()
                                          << " ms, then nothing: reset " << since(reader.arrived_by)
                                          << " ms after its system last took bytes");
    BOOST_TEST(while_reading == stream_end::open);
    BOOST_TEST(taken_while_reading > 500u * 1000);
    BOOST_TEST(reset_seen);
    BOOST_TEST(since(reader.arrived_after) >= bound.count());
    BOOST_TEST(since(reader.arrived_by) <= bound.count() + bound.count() / 2);
    BOOST_TEST(occurrences(demo->out(), "has taken none of its replies for 4000 ms; resetting this connection") == 1);
    stop_demo(SIGTERM);
}

// The bytes the service drops as they come take nothing of the bound of all connections
// (256 MiB): carriage returns outside counted parts, a ticker name past what a name may hold, the
// rest of a refused request. Peers that each leave 10 MiB of one kind in their request, 260 MiB of
// the kind at once, are all kept and answered when they end it, and a peer reading 16 MiB of
// replies beside them gets every byte. A partial line after carriage returns is still closed at
// the unfinished-line bound, and the log counts only its own bytes. The bound leaves the peers of
// a kind time to send their bytes before they end their requests.
BOOST_FIXTURE_TEST_CASE(dropped_bytes_take_nothing_of_the_bound_of_all_connections, demo_fixture) {
    const long long bound = 5000;
    start_demo({"--port", "0", "--partial-line-bound", std::to_string(bound)});
    commander setup(tickertalk_port);
    add_big_group(setup);
    const std::size_t total = big_replies_bytes(setup);
    const int reader = ask_for_big_replies(tickertalk_port);

    const std::size_t dropped = std::size_t{10} << 20;
    const struct {
        const char* what;
        std::string start;
        const char* end;
        const char* reply;
    } kinds[] = {
        {"carriage returns", std::string(dropped, '\r'), "1 ListTickers\r\n", "1 ok {5}news\n"},
        {"a ticker name past what a name may hold", "1 AddTicker " + std::string(dropped, 'n'), "\r\n",
         "1 error {49}Ticker name too long for the names of its objects"},
        {"the rest of a refused request", "1 AddTicker {5x" + std::string(dropped, 'r'), "\r\n",
         "1 error {9}bad count"},
    };
    // One kind at a time: each spell takes less time than the bound (the carriage returns, which
    // begin no request, may take longer).
    for (auto const& kind : kinds) {
        BOOST_TEST_CONTEXT(kind.what) {
            const auto spell = std::chrono::steady_clock::now();
            std::vector<std::unique_ptr<commander>> peers;
            for (int i = 0; i < 26; ++i) {
                peers.emplace_back(new commander(tickertalk_port));
                peers.back()->send_all(kind.start);
            }
            int answered = 0;
            for (auto const& peer : peers) {
                peer->send_all(kind.end);
                answered += peer->next_line(seconds(30)) == kind.reply ? 1 : 0;
            }
            BOOST_TEST(answered == 26);
            BOOST_TEST_MESSAGE(kind.what << ": the peers were answered after " << milliseconds_since(spell) << " ms");
        }
    }
    commander partial(tickertalk_port);
    BOOST_REQUIRE(partial.send_all(std::string(std::size_t{1} << 20, '\r') + "2 ListTick"));
    const auto partial_sent = std::chrono::steady_clock::now();
    BOOST_TEST(partial.wait_for_close(milliseconds(bound + 30000)));
    const long long partial_closed_after = milliseconds_since(partial_sent);
    BOOST_TEST(partial_closed_after >= bound);
    BOOST_TEST(partial_closed_after <= bound + 1500);
    BOOST_TEST(read_bytes(reader, total, seconds(60)) == total);
    ::close(reader);

    const std::string out = demo->out();
    BOOST_TEST(occurrences(out, "bytes held by all connections reached") == 0, line_with(out, "Limit of"));
    BOOST_TEST(occurrences(out, "No complete line within 5000 ms") == 1);
    BOOST_TEST(
        line_with(out, "No complete line within").find("which holds 10 bytes of a partial line.") != std::string::npos,
        line_with(out, "No complete line within"));
    stop_demo(SIGTERM, bad_count_report);
}

// The bytes of a partial line that the service keeps count against the bound of all
// connections: five peers whose requests stay unfinished after a 50 MiB argument take the total
// past the bound, which closes the biggest of them, each holding at least its argument, until the
// rest fit, and keeps a peer reading 16 MiB of replies beside them.
BOOST_FIXTURE_TEST_CASE(partial_lines_count_against_the_bound_of_all_connections, demo_fixture) {
    start_demo();
    commander setup(tickertalk_port);
    add_big_group(setup);
    const std::size_t total = big_replies_bytes(setup);
    const int reader = ask_for_big_replies(tickertalk_port);

    const std::size_t argument = std::size_t{50} << 20;
    const std::string request = "1 ListTickers " + std::string(argument, 'a');
    std::vector<std::unique_ptr<commander>> peers;
    for (int i = 0; i < 5; ++i) {
        peers.emplace_back(new commander(tickertalk_port));
        peers.back()->send_all(request);
    }
    // The peers still open finish their request: ListTickers takes no argument.
    int answered = 0;
    for (auto const& peer : peers) {
        peer->send_all("\r\n");
        answered +=
            peer->next_line(seconds(30)) == "1 error {53}ListTickers: Wrong argument count. Got 1, expected 0." ? 1 : 0;
    }
    BOOST_TEST(read_bytes(reader, total, seconds(60)) == total);
    ::close(reader);

    const std::string out = demo->out();
    const std::string closing = "bytes held by all connections reached; closing this connection, which holds ";
    const int closed = occurrences(out, "Limit of 268435456 " + closing);
    BOOST_TEST(closed >= 1, out);
    BOOST_TEST(answered + closed == 5);
    for (std::size_t at = 0; (at = out.find(closing, at)) != std::string::npos; at += closing.size()) {
        const long long held = std::atoll(out.c_str() + at + closing.size());
        BOOST_TEST(held >= static_cast<long long>(argument), "it held " << held);
    }
    stop_demo(SIGTERM);
}
