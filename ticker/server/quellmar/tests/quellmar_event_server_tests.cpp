// Log listeners of the quellmar program's event server on its fixed port 6300, with events made
// by a ticker that channel_reader reads as the renderer does: whom a newcomer at a bound lets go,
// and a listener that ends its stream before any greeting. These tests hold the fixed-port lock.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "support/occurrences.hpp"
#include "quellmar_process_support.hpp"
using namespace quellmar_test;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const int event_port = 6300;
const std::size_t per_address = 32;
const std::size_t in_all = 128;

// The let-go line as record_texts shows it after the listener's number: a warning ("! "), which
// the default log level keeps.
std::string let_go(std::string const& listener, std::string const& newcomer) {
    return " from " + listener + ", which ended its stream, makes room for a listener from " + newcomer + ".\n";
}

// The lines the listener received, each without its line end.
std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A quellmar run at the log level given (none: the default), with a ticker whose two elements
// carry log messages: each element the renderer asks for from the second on makes one event.
struct event_run : quellmar_fixture {
    std::unique_ptr<child_process> program;
    std::unique_ptr<tcp_test_client> client;
    std::vector<std::unique_ptr<tcp_test_client>> listeners;

    void start_run(words const& level) {
        BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
        const int port = free_port();
        words arguments{"--port", std::to_string(port)};
        arguments.insert(arguments.end(), level.begin(), level.end());
        program = start(arguments);
        client = connect_when_open(*program, port);
        BOOST_TEST_REQUIRE((client != nullptr), program->err());
        BOOST_TEST_REQUIRE(wait_for_log(", event server on port 6300,", seconds(30)), log_text());
        const std::string group =
            "<group name=\"g\"><element key=\"a\"><design>d</design><log_msg>first</log_msg><ttl>1000</ttl></element>"
            "<element key=\"b\"><design>d</design><log_msg>second</log_msg><ttl>1000</ttl></element></group>";
        BOOST_TEST_REQUIRE(ask(*client, "1", "AddTicker news") == "ok");
        BOOST_TEST_REQUIRE(
            ask(*client, "2", "on_ticker news AddGroupAfterCurrent {" + std::to_string(group.size()) + "}" + group) ==
            "ok");
        read_element();
    }

    ~event_run() {
        listeners.clear();
        client.reset();
        if (program) {
            BOOST_TEST(program->stop(SIGTERM, seconds(60)));
            BOOST_TEST(program->exit_code == 0);
        }
    }

    // Plays the renderer once: the element before the one it takes is reported to the listeners.
    void read_element() {
        std::unique_ptr<child_process> reader = run_program(CHANNEL_READER, {"--time-limit", "30", "news"});
        BOOST_TEST(reader->exit_code == 0, reader->err());
    }

    // The log's records as record_texts gives them.
    std::string records() const { return record_texts(log_text()); }

    // Waits until the records hold the part that many times.
    bool await_records(std::string const& part, int count, seconds patience = seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (occurrences(records(), part) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    // A listener from the address, its greeting sent when one is given.
    tcp_test_client& connect(char const* from, char const* greeting) {
        listeners.emplace_back(new tcp_test_client(event_port, from));
        if (greeting != nullptr) listeners.back()->say(greeting);
        return *listeners.back();
    }
};

// The address of the nth group of a bound's listeners, from 127.0.0.2 on.
std::string address(int n) {
    return "127.0.0." + std::to_string(2 + n);
}

}  // namespace

// 128 listeners, 32 from each of four addresses. The oldest, of the first address, ended its
// sending side and read on; one of the second address closed altogether. A newcomer of the first
// address is refused by its address's bound, and neither is let go: the one that reads is a
// listener like any other, the other's address is not the newcomer's. Once one of the first
// address closes, it makes room for the next newcomer of that address. At the bound of all alone,
// a newcomer of a fifth address takes the place of the one of the second address; the next is
// refused by the bound of all. Each let-go is a warning naming both peers.
BOOST_FIXTURE_TEST_CASE(a_newcomer_at_a_bound_lets_go_only_a_listener_whose_going_takes_it_in, event_run) {
    start_run({"--log-level", "80"});
    std::vector<std::vector<tcp_test_client*>> held(in_all / per_address);
    for (std::size_t i = 0; i < in_all; ++i)
        held[i / per_address].push_back(&connect(address(int(i / per_address)).c_str(), "TICKER\r\n"));
    BOOST_TEST_REQUIRE(await_records("Listener connected on FD# ", int(in_all)), records());
    const std::string ended = "ended its stream; it still gets the log events.\n";

    tcp_test_client& reading = *held[0][0];
    const std::string reading_name = reading.local_name();
    reading.close_sending();
    BOOST_TEST_REQUIRE(await_records(ended, 1));
    // Two events after its end have gone through to it: it reads.
    for (int i = 0; i < 2; ++i) read_element();
    BOOST_TEST_REQUIRE(reading.wait_for_line_ends(2));

    // Those that close have read their lines: a close with bytes unread would be a reset.
    const std::string stranger_name = held[1][1]->local_name();
    BOOST_TEST_REQUIRE(held[1][1]->wait_for_line_ends(2));
    for (auto& listener : listeners)
        if (listener.get() == held[1][1]) listener.reset();
    BOOST_TEST_REQUIRE(await_records(ended, 2));

    // Its address's bound refuses the newcomer, and says so; nobody is let go for it.
    {
        tcp_test_client refused(event_port, address(0).c_str());
        const std::string refused_name = refused.local_name();
        refused.say("TICKER\r\n");
        BOOST_TEST(refused.wait_for_close(seconds(10)));
        BOOST_TEST(refused.received == "");
        BOOST_TEST(records().find("!! Refused a listener from " + refused_name + ": 32 listeners from " + address(0) +
                                  " are connected already.\n") != std::string::npos,
                   records());
    }
    std::this_thread::sleep_for(milliseconds(200));
    BOOST_TEST(occurrences(records(), "makes room") == 0, records());

    // One of its address that closed altogether makes room for the next.
    const std::string closed_name = held[0][1]->local_name();
    BOOST_TEST_REQUIRE(held[0][1]->wait_for_line_ends(2));
    for (auto& listener : listeners)
        if (listener.get() == held[0][1]) listener.reset();
    BOOST_TEST_REQUIRE(await_records(ended, 3));
    tcp_test_client& second = connect(address(0).c_str(), "TICKER\r\n");
    BOOST_TEST(await_records("\n! Listener on FD #", 1), records());
    BOOST_TEST(occurrences(records(), let_go(closed_name, second.local_name())) == 1, records());

    // At the bound of all alone, the one of the second address makes room; then nobody can.
    tcp_test_client& other = connect(address(4).c_str(), "TICKER TTL\r\n");
    BOOST_TEST(await_records("\n! Listener on FD #", 2), records());
    BOOST_TEST(occurrences(records(), let_go(stranger_name, other.local_name())) == 1, records());
    {
        tcp_test_client refused(event_port, address(4).c_str());
        const std::string refused_name = refused.local_name();
        refused.say("TICKER\r\n");
        BOOST_TEST(refused.wait_for_close(seconds(10)));
        BOOST_TEST(refused.received == "");
        BOOST_TEST(records().find("!! Refused a listener from " + refused_name +
                                  ": 128 listeners are connected already.\n") != std::string::npos,
                   records());
    }
    const std::string log = records();
    BOOST_TEST(occurrences(log, "makes room") == 2, log);
    BOOST_TEST(occurrences(log, "\n! \tDisconnecting listener.\n") == 2, log);
    BOOST_TEST(log.find(" from " + reading_name + ",") == std::string::npos, log);

    // The one that reads, and the newcomers taken, get the next event.
    read_element();
    BOOST_TEST(reading.wait_for_line_ends(3));
    BOOST_TEST(!reading.closed);
    BOOST_TEST(second.wait_for_line_ends(1));
    BOOST_TEST(other.wait_for_line_ends(1));
    BOOST_TEST(other.received.find("?TTL=") != std::string::npos, other.received);
}

// A listener that ends its stream before sending a byte, as `nc -N HOST 6300 </dev/null` does,
// sent an empty greeting: it gets the plain lines, as the one beside it gets the time-to-live
// ones, for as long as it reads. At its address's bound it keeps its place, and one that closed
// at once makes room, with a line at the default log level.
BOOST_FIXTURE_TEST_CASE(a_listener_with_no_greeting_gets_the_plain_lines, event_run) {
    start_run({});
    tcp_test_client& with_ttl = connect(nullptr, "TICKER TTL\r\n");
    tcp_test_client& silent = connect(address(0).c_str(), nullptr);
    const std::string silent_name = silent.local_name();
    silent.close_sending();
    for (int i = 0; i < 3; ++i) read_element();
    BOOST_TEST_REQUIRE(with_ttl.wait_for_line_ends(3));
    BOOST_TEST(silent.wait_for_line_ends(3));
    with_ttl.take_for(milliseconds(50));
    silent.take_for(milliseconds(50));
    BOOST_TEST(!silent.closed);
    const std::vector<std::string> ttl_lines = lines_of(with_ttl.received);
    const std::vector<std::string> plain_lines = lines_of(silent.received);
    BOOST_TEST_REQUIRE(ttl_lines.size() == 3u);
    BOOST_TEST_REQUIRE(plain_lines.size() == 3u, silent.received);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t ttl = ttl_lines[i].find("?TTL=");
        BOOST_TEST(ttl != std::string::npos, ttl_lines[i]);
        BOOST_TEST(plain_lines[i] == ttl_lines[i].substr(0, ttl));
    }

    // Its address's other places: one that connects and closes at once, then listeners that greet.
    std::unique_ptr<tcp_test_client> gone(new tcp_test_client(event_port, address(0).c_str()));
    const std::string gone_name = gone->local_name();
    gone.reset();
    for (std::size_t i = 2; i < per_address; ++i) connect(address(0).c_str(), "TICKER\r\n");
    // A newcomer of the address finds the bound; until the server has seen the close, it is refused.
    std::string taken_name;
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (taken_name.empty() && std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<tcp_test_client> newcomer(new tcp_test_client(event_port, address(0).c_str()));
        const std::string name = newcomer->local_name();
        newcomer->say("TICKER\r\n");
        const auto waited = std::chrono::steady_clock::now();
        while (!newcomer->closed && std::chrono::steady_clock::now() - waited < seconds(10)) {
            if (records().find(let_go(gone_name, name)) != std::string::npos) {
                taken_name = name;
                listeners.push_back(std::move(newcomer));
                break;
            }
            newcomer->take_for(milliseconds(20));
        }
    }
    const std::string log = records();
    BOOST_TEST_REQUIRE(!taken_name.empty(), log);
    BOOST_TEST(log.find("\n! Listener on FD #") != std::string::npos);
    BOOST_TEST(log.find("\n! \tDisconnecting listener.\n") != std::string::npos);
    BOOST_TEST(occurrences(log, "makes room") == 1, log);
    // The default level: no level-80 line is logged.
    BOOST_TEST(log.find("Listener connected on FD# ") == std::string::npos);

    read_element();
    BOOST_TEST(silent.wait_for_line_ends(4));
    BOOST_TEST(!silent.closed);
    BOOST_TEST(listeners.back()->wait_for_line_ends(1));
}
