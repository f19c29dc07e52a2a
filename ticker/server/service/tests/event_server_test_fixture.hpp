// An event server for tests on a port the system chooses, on a loop of the test's thread, with
// a logger that keeps its records; and the greeting records it logs. One test thread only.
#pragma once

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "support/recording_logger.hpp"
#include "raw_listener.hpp"
#include "service/event_server_instance.hpp"
#include "soul/loop/asyncore.hpp"

struct event_server_fixture {
    boost::shared_ptr<recording_logger> loop_logger = boost::make_shared<recording_logger>(20);
    soul::asyncore loop{loop_logger};
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    boost::shared_ptr<event_server_instance> server =
        boost::make_shared<event_server_instance>(loop.get_shared_ptr(), logger, "0");

    event_server_fixture() { BOOST_REQUIRE_NE(server->listening_port(), 0); }
    // The server goes before its loop.
    ~event_server_fixture() { server.reset(); }

    int port() const { return server->listening_port(); }

    // The first and the last record of the level, or "" when there is none: a test reads them
    // whatever the server logged.
    std::string first_text(int level) const {
        const std::vector<std::string> texts = logger->texts(level);
        return texts.empty() ? std::string() : texts.front();
    }
    std::string last_text(int level) const {
        const std::vector<std::string> texts = logger->texts(level);
        return texts.empty() ? std::string() : texts.back();
    }

    // The "Listener connected" records, in the order the greetings were taken.
    std::vector<std::string> greetings() const {
        std::vector<std::string> found;
        for (std::string const& text : logger->texts(80))
            if (text.compare(0, 26, "Listener connected on FD# ") == 0) found.push_back(text);
        return found;
    }

    // Steps the loop until this many greetings were taken.
    void await_greetings(std::size_t count) {
        BOOST_REQUIRE(step_until(loop, [&] { return greetings().size() >= count; }));
    }

    // Sends the listener's greeting and steps the loop until the server has taken it.
    void greet(raw_listener& listener, std::string const& greeting) {
        const std::size_t before = greetings().size();
        listener.say(greeting);
        await_greetings(before + 1);
    }

    // Steps the loop until the listener has received as many lines as the text holds, within
    // line_patience_seconds, and checks them: a line that comes shortened or wrong fails at once.
    void await_text(raw_listener& listener, std::string const& text) {
        const std::size_t lines = line_ends(text);
        const bool arrived = step_until(
            loop,
            [&] {
                listener.take_input();
                return listener.line_ends_received >= lines;
            },
            line_patience_seconds);
        BOOST_TEST(arrived);
        BOOST_TEST(listener.received == text);
    }
};
