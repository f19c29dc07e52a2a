// The demo in a process of its own for the demo's tests: a private object folder and a place for
// the children's output, both gone with the fixture, the demo started and stopped, and the ports
// its ready line names; and a tickertalk client that asks one request at a time. One test thread.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "support/private_object_folder.h"
#include "support/tcp_test_client.hpp"

typedef std::vector<std::string> lines;

const char start_line_opening[] = "Ready: tickertalk on port ";

// The demo runs with a tickertalk port the system chooses and the event server's port the fixture
// is made with; it is started again while the event server's port is held by another program
// (another test run on this host).
struct tickertalk_demo_fixture : private_object_folder {
    std::unique_ptr<child_process> demo;
    int tickertalk_port = 0;
    int event_server_port = 0;  // the event server's port of the ready line; 0: it could not listen
    int runs = 0;
    lines through;     // the words of the command the demo is started through; empty: none
    lines event_port;  // the words that choose the event server's port, unless a start chooses it

    explicit tickertalk_demo_fixture(lines event_port_words)
        : private_object_folder("tickertalk-demo"), event_port(std::move(event_port_words)) {}

    std::string next_path(std::string const& name) { return root + "/" + name + std::to_string(++runs); }

    // A finished run of a program (the demo with a wrong command line, channel_reader).
    std::unique_ptr<child_process> run_to_end(std::string const& program, lines const& arguments) {
        std::unique_ptr<child_process> child(new child_process(program, arguments, next_path("out"), next_path("err")));
        BOOST_REQUIRE_MESSAGE(child->wait_for_exit(std::chrono::seconds(60)),
                              program << " did not end within 60 seconds");
        return child;
    }

    // Starts the demo and waits for its ready line; the output up to it.
    std::string launch(lines const& arguments, std::chrono::steady_clock::time_point deadline) {
        lines words = through;
        words.push_back(TICKERTALK_DEMO);
        bool chooses_event_port = false;
        for (std::string const& word : arguments) chooses_event_port = chooses_event_port || word == "--event-port";
        if (!chooses_event_port) words.insert(words.end(), event_port.begin(), event_port.end());
        words.insert(words.end(), arguments.begin(), arguments.end());
        demo.reset(new child_process(words.front(), lines(words.begin() + 1, words.end()), next_path("demo-out"),
                                     next_path("demo-err")));
        std::string out;
        while ((out = demo->out()).find('\n', out.find(start_line_opening)) == std::string::npos) {
            BOOST_REQUIRE_MESSAGE(!demo->wait_for_exit(std::chrono::milliseconds(10)),
                                  "the demo ended at start, code " << demo->exit_code << ": " << demo->err());
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline,
                                  "the demo did not start within 30 seconds");
        }
        const std::size_t ready = out.find(start_line_opening);
        tickertalk_port = std::atoi(out.c_str() + ready + sizeof start_line_opening - 1);
        const std::string event_server_opening = ", event server on port ";
        const std::size_t event_server = out.find(event_server_opening, ready);
        event_server_port = event_server < out.find('\n', ready)
                                ? std::atoi(out.c_str() + event_server + event_server_opening.size())
                                : 0;
        return out;
    }

    // Starts the demo and waits until it listens on both ports.
    void start_demo(lines arguments = {"--port", "0"}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            launch(arguments, deadline);
            if (demo->err().find("Could not start event server: ") == std::string::npos) return;
            // Another program holds the event server's port for now.
            BOOST_REQUIRE(demo->stop(SIGTERM, std::chrono::seconds(60)));
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline,
                                  "the event server's port stayed taken: " << demo->err());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    // Ends the demo with the signal; it must end by itself and with 0, and have written nothing on
    // its error stream but whole lines that start with `reported` (nothing at all when it is empty).
    void stop_demo(int signal_number, std::string const& reported = "") {
        BOOST_REQUIRE_MESSAGE(demo->stop(signal_number, std::chrono::seconds(60)),
                              "the demo did not stop within 60 seconds");
        BOOST_TEST(demo->exit_code == 0);
        std::string unexpected = demo->err();
        if (!reported.empty())
            for (std::size_t at = 0; at < unexpected.size();) {
                const std::size_t end = unexpected.find('\n', at);
                if (end != std::string::npos && unexpected.compare(at, reported.size(), reported) == 0)
                    unexpected.erase(at, end + 1 - at);
                else
                    at = end == std::string::npos ? unexpected.size() : end + 1;
            }
        BOOST_TEST(unexpected == "");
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
    std::string ask(std::string const& request, std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        const std::string own_tag = std::to_string(++tag) + " ";
        say(own_tag + request + "\r\n");
        const std::string line = next_line(patience);
        if (line.compare(0, own_tag.size(), own_tag) != 0) return "<not the reply> " + line;
        return line.substr(own_tag.size());
    }
};
