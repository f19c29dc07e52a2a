#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/data/test_case.hpp>

#include "support/child_process.hpp"
#include "support/descriptor_count.h"
#include "support/private_object_folder.h"
#include "support/reset_burst.hpp"
#include "support/tcp_test_client.hpp"
#include "soul/protocol/plaintalk_field.hpp"
#include "soul/protocol/plaintalk_line_length.hpp"

namespace {

using soul::plaintalk_counted;

using std::chrono::milliseconds;
using std::chrono::seconds;

typedef std::vector<std::string> lines;

const int event_server_port = 6300;
const char start_line_opening[] = "Ready: tickertalk on port ";

// The section titles as channel_reader prints them: the list always holds 16 titles, taken
// round the carousel, so a ticker with one titled group shows that title 16 times.
std::string sixteen_times(std::string const& title) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += "section \"" + title + "\"\n";
    return text;
}

// A private object folder and a place for the children's output, both gone with the fixture.
// The demo runs with a tickertalk port the system chooses; it is started again while the event
// server's fixed port is held by another program (another test run on this host).
struct demo_fixture : private_object_folder {
    std::unique_ptr<child_process> demo;
    int tickertalk_port = 0;
    int runs = 0;
    lines through;  // the words of the command the demo is started through; empty: none

    demo_fixture() : private_object_folder("tickertalk-demo") {}

    std::string next_path(std::string const& name) { return root + "/" + name + std::to_string(++runs); }

    // A finished run of a program (the demo with a wrong command line, channel_reader).
    std::unique_ptr<child_process> run_to_end(std::string const& program, lines const& arguments) {
        std::unique_ptr<child_process> child(new child_process(program, arguments, next_path("out"), next_path("err")));
        BOOST_REQUIRE_MESSAGE(child->wait_for_exit(seconds(60)), program << " did not end within 60 seconds");
        return child;
    }

    // Starts the demo and waits for its ready line; the output up to it.
    std::string launch(lines const& arguments, std::chrono::steady_clock::time_point deadline) {
        lines words = through;
        words.push_back(TICKERTALK_DEMO);
        words.insert(words.end(), arguments.begin(), arguments.end());
        demo.reset(new child_process(words.front(), lines(words.begin() + 1, words.end()), next_path("demo-out"),
                                     next_path("demo-err")));
        std::string out;
        while ((out = demo->out()).find('\n', out.find(start_line_opening)) == std::string::npos) {
            BOOST_REQUIRE_MESSAGE(!demo->wait_for_exit(milliseconds(10)),
                                  "the demo ended at start, code " << demo->exit_code << ": " << demo->err());
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline,
                                  "the demo did not start within 30 seconds");
        }
        tickertalk_port = std::atoi(out.c_str() + out.find(start_line_opening) + sizeof start_line_opening - 1);
        return out;
    }

    // Starts the demo and waits until it listens on both ports.
    void start_demo(lines arguments = {"--port", "0"}) {
        const auto deadline = std::chrono::steady_clock::now() + seconds(30);
        for (;;) {
            launch(arguments, deadline);
            if (demo->err().find("Could not start event server: ") == std::string::npos) return;
            // Another program holds the event server's port for now.
            BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline,
                                  "port " << event_server_port << " stayed taken: " << demo->err());
            std::this_thread::sleep_for(milliseconds(500));
        }
    }

    // Plays the renderer once: asks for the next element of the ticker and returns what it got.
    std::string read_element(std::string const& ticker) {
        std::unique_ptr<child_process> reader = run_to_end(CHANNEL_READER, {"--time-limit", "60", ticker});
        BOOST_TEST(reader->exit_code == 0);
        BOOST_TEST(reader->err() == "");
        return reader->out();
    }

    // Checks that a new tickertalk client is answered at once.
    void check_answered_at_once();

    // Ends the demo with the signal; it must end by itself and with 0.
    void stop_demo(int signal_number) {
        BOOST_REQUIRE_MESSAGE(demo->stop(signal_number, seconds(60)), "the demo did not stop within 60 seconds");
        BOOST_TEST(demo->exit_code == 0);
        BOOST_TEST(demo->err() == "");
        const std::string out = demo->out();
        const char* name = signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
        BOOST_TEST(out.find(std::string("[-] Got ") + name + ".\n") != std::string::npos);
        BOOST_TEST(out.find("[-] Message loop stopped.\n") != std::string::npos);
    }
};

// A tickertalk client that sends one request at a time and returns its reply line.
struct commander : tcp_test_client {
    using tcp_test_client::tcp_test_client;
    int tag = 0;

    // The reply's fields after the request's tag; the whole line when it carries another tag.
    std::string ask(std::string const& request, std::chrono::milliseconds patience = seconds(60)) {
        const std::string own_tag = std::to_string(++tag) + " ";
        say(own_tag + request + "\r\n");
        const std::string line = next_line(patience);
        if (line.compare(0, own_tag.size(), own_tag) != 0) return "<not the reply> " + line;
        return line.substr(own_tag.size());
    }
};

// A log listener of the event server with its greeting sent.
struct log_listener_client : tcp_test_client {
    explicit log_listener_client(std::string const& greeting) : tcp_test_client(event_server_port) { say(greeting); }

    bool received_exactly(std::string const& expected) {
        wait_for_line_ends(static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')));
        take_for(milliseconds(50));
        return received == expected;
    }
};

void demo_fixture::check_answered_at_once() {
    const auto asked = std::chrono::steady_clock::now();
    commander later(tickertalk_port);
    BOOST_TEST(later.ask("ListTickers", seconds(10)) == "ok");
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked);
    BOOST_TEST(waited.count() < 2000, "answered after " << waited.count() << " ms");
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_wrong_command_line_is_explained_and_opens_nothing, demo_fixture) {
    const struct {
        lines arguments;
        std::string in_err;
    } rows[] = {
        {{"--port"}, "tickertalk_demo: --port needs a value\n"},
        {{"--port", "65536"}, "tickertalk_demo: --port must be a whole number from 0 to 65535, not '65536'\n"},
        {{"--port", "-1"}, "not '-1'"},
        {{"--port", "63 01"}, "not '63 01'"},
        {{"--log-level", "101"}, "tickertalk_demo: --log-level must be a whole number from 0 to 100, not '101'\n"},
        {{"--log-level", ""}, "not ''"},
        {{"--verbose"}, "tickertalk_demo: unknown argument '--verbose'\n"},
        {{"6301"}, "unknown argument '6301'"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.in_err) {
            std::unique_ptr<child_process> run = run_to_end(TICKERTALK_DEMO, row.arguments);
            BOOST_TEST(run->exit_code == 2);
            BOOST_TEST(run->out() == "");
            BOOST_TEST(run->err().find(row.in_err) != std::string::npos);
            BOOST_TEST(run->err().find("Usage: tickertalk_demo [--port N] [--log-level LEVEL]\n") != std::string::npos);
        }
    }
    std::unique_ptr<child_process> help = run_to_end(TICKERTALK_DEMO, {"--port", "6301", "--help"});
    BOOST_TEST(help->exit_code == 0);
    BOOST_TEST(help->out().find("Usage: tickertalk_demo [--port N] [--log-level LEVEL]\n") == 0u);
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

    std::unique_ptr<child_process> run = run_to_end(TICKERTALK_DEMO, {"--port", port});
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

BOOST_FIXTURE_TEST_CASE(the_ready_line_names_the_ports_and_an_event_server_that_could_not_listen, demo_fixture) {
    // Both servers listening: the line is the last one before the demo serves.
    start_demo();
    std::string out = demo->out();
    const std::string ready = start_line_opening + std::to_string(tickertalk_port) + ", event server on port 6300\n";
    BOOST_TEST(out.size() >= ready.size());
    BOOST_TEST(out.compare(out.size() - ready.size(), ready.size(), ready) == 0, out);
    stop_demo(SIGTERM);

    // The event server's port held by another program: the line says so, the demo serves.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(event_server_port);
    // As the servers do, so that connections of earlier runs waiting out their close on the
    // port do not keep it from this holder.
    const int reuse = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    out = launch({"--port", "0"}, std::chrono::steady_clock::now() + seconds(30));
    BOOST_TEST(out.find(start_line_opening + std::to_string(tickertalk_port) +
                        ", no event server (it could not listen)\n") != std::string::npos,
               out);
    BOOST_TEST(demo->err().find("Could not start event server: bind failed: (0x00002740) ") == 0u, demo->err());
    BOOST_TEST(demo->err().find("\nThe event server's port 6300 could not be opened, ") != std::string::npos,
               demo->err());
    commander client(tickertalk_port);
    BOOST_TEST(client.ask("ListTickers") == "ok");
    BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
    BOOST_TEST(demo->exit_code == 0);
    ::close(holder);
}

BOOST_FIXTURE_TEST_CASE(tickers_made_over_tickertalk_reach_the_renderer_the_listeners_and_the_clients, demo_fixture) {
    start_demo();
    log_listener_client plain("TICKER\r\n");
    log_listener_client with_ttl("TICKER TTL\r\n");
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
    log_listener_client listener("TICKER TTL\r\n");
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
int settled_descriptors(pid_t process, std::chrono::milliseconds patience = seconds(20)) {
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

// The limit of open files of this process lowered while it lives; programs started meanwhile
// inherit it.
class lowered_descriptor_limit {
public:
    explicit lowered_descriptor_limit(rlim_t limit) {
        BOOST_REQUIRE_EQUAL(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(limit, saved_.rlim_max);
        BOOST_REQUIRE_EQUAL(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~lowered_descriptor_limit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    lowered_descriptor_limit(lowered_descriptor_limit const&) = delete;
    lowered_descriptor_limit& operator=(lowered_descriptor_limit const&) = delete;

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

// Peers that send their request and their close together get their reply and then the server's
// close, on both servers; every descriptor comes back, and new clients are served at once. The
// event server's peers are more than the listeners it keeps.
BOOST_FIXTURE_TEST_CASE(peers_whose_request_comes_with_their_close_are_answered_and_closed, demo_fixture) {
    start_demo();
    const pid_t demo_id = demo->pid();
    {
        commander first(tickertalk_port);
        BOOST_REQUIRE_EQUAL(first.ask("ListTickers"), "ok");
    }
    const struct {
        const char* server;
        bool event_server;
        std::string request;
        std::string reply;
        int peers;
    } rows[] = {
        {"tickertalk", false, "1 ListTickers\r\n", "1 ok\r\n", 20},
        {"event server", true, "TICKER TTL\r\n", "", 130},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.server) {
            const int before = settled_descriptors(demo_id);
            BOOST_REQUIRE(before > 0);
            const std::vector<closing_peer> peers =
                run_closing_peers(row.event_server ? event_server_port : tickertalk_port, row.request, row.peers);
            BOOST_TEST(answered_and_closed(peers, row.reply) == row.peers);
            BOOST_TEST(settled_descriptors(demo_id) == before);

            // A new client of each server is served at once: tickertalk answers, the event
            // server keeps a listener that greets.
            check_answered_at_once();
            log_listener_client listener("TICKER\r\n");
            BOOST_TEST(!listener.wait_for_close(milliseconds(300)));
        }
    }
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
        lowered_descriptor_limit limit(1024);
        start_demo();
    }
    const pid_t demo_id = demo->pid();
    BOOST_REQUIRE(open_files_limit(demo_id).find(" 1024 ") != std::string::npos);
    {
        commander first(tickertalk_port);
        BOOST_REQUIRE_EQUAL(first.ask("ListTickers"), "ok");
    }
    const int before = settled_descriptors(demo_id);
    BOOST_REQUIRE(before > 0);

    // More cycles than the demo has descriptors; each one goes before the server reads it.
    for (int i = 0; i < 1500; ++i) tcp_test_client passing(event_server_port);

    // A new tickertalk connection is answered at once.
    check_answered_at_once();
    // And every descriptor comes back.
    BOOST_TEST(settled_descriptors(demo_id) == before, "descriptors before the cycles: " << before);
    stop_demo(SIGTERM);
}

BOOST_FIXTURE_TEST_CASE(a_burst_of_clients_that_reset_leaves_memory_as_it_was_and_others_served_meanwhile,
                        demo_fixture) {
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
#if !defined(__SANITIZE_ADDRESS__)
    // What the clients' connections held goes back to the system (the sanitizer keeps freed
    // memory aside on purpose).
    const long back_to = burst.resident_before + burst.resident_before / 5;
    const double returned = reset_burst::seconds_until_resident_at_most(demo->pid(), back_to, seconds(5));
    BOOST_TEST(returned >= 0, "resident " << reset_burst::resident_kib(demo->pid()) << " KiB, not back to " << back_to
                                          << " KiB within 5 s");
#endif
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
