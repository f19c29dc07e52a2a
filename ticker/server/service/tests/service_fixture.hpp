// The service's objects wired as the program main wires them, for tests: a loop of the test's
// thread, an event server on a port the system chooses with a plain and a TTL listener, the
// app_core, the ticker registry and a recording tickertalk client, all in a private object
// folder. Everything logs into one capturing logger. One test thread only.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "support/private_object_folder.h"
#include "support/recording_logger.hpp"
#include "notification_recorder.hpp"
#include "raw_listener.hpp"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "service/supplier.hpp"
#include "service/ticker_manager.hpp"
#include "soul/loop/asyncore.hpp"

struct service_fixture {
    private_object_folder objects;
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    soul::asyncore loop{boost::make_shared<recording_logger>(20)};
    boost::shared_ptr<event_server_instance> server =
        boost::make_shared<event_server_instance>(loop.get_shared_ptr(), logger, "0");
    boost::shared_ptr<app_core> core = boost::make_shared<app_core>(loop.get_shared_ptr(), server, logger, 6301, false);
    boost::shared_ptr<ticker_manager> registry = boost::make_shared<ticker_manager>(core);
    notification_recorder notifications{loop, registry.get(), logger};
    raw_listener plain_listener{server->listening_port()};
    raw_listener ttl_listener{server->listening_port()};

    service_fixture() {
        // As the start-up stores them.
        core->attach(registry, notifications.factory);
        plain_listener.say("TICKER\r\n");
        BOOST_REQUIRE(step_until(loop, [&] { return logger->contains("TTL DISABLED"); }));
        ttl_listener.say("TICKER TTL\r\n");
        BOOST_REQUIRE(step_until(loop, [&] { return logger->contains("TTL ENABLED"); }));
    }

    // Breaks the registry's and the core's hold on each other, so that the tickers, and with
    // them their suppliers, go before the loop.
    ~service_fixture() {
        core->detach();
        registry.reset();
        core.reset();
        server.reset();
    }

    // A supplier of the ticker wired as the registry wires one: on the loop, reporting to the
    // event server and through the registry's "run" notification, with its own sub-logger.
    boost::shared_ptr<supplier> make_supplier(std::string const& ticker_name) {
        const boost::shared_ptr<ticker_manager> notified = registry;
        return boost::make_shared<supplier>(
            ticker_name, loop.get_event_dispatcher(), server,
            [notified](std::string const& text, std::string const& name) { notified->on_run(text, name); },
            logger->create_sublogger("supplier:" + ticker_name, soul::level::parent));
    }

    // Steps the loop until both listeners have received as many lines as their texts so far hold,
    // within line_patience_seconds, and checks them.
    void expect_log_events(std::string const& plain, std::string const& with_ttl) {
        const std::size_t plain_lines = line_ends(plain);
        const std::size_t ttl_lines = line_ends(with_ttl);
        const bool arrived = step_until(
            loop,
            [&] {
                plain_listener.take_input();
                ttl_listener.take_input();
                return plain_listener.line_ends_received >= plain_lines && ttl_listener.line_ends_received >= ttl_lines;
            },
            line_patience_seconds);
        BOOST_TEST(arrived);
        BOOST_TEST(plain_listener.received == plain);
        BOOST_TEST(ttl_listener.received == with_ttl);
    }
};
