/*
 * Checks that an event server made without a port argument listens on 6300. A listener that greets
 * with "TICKER TTL" is taken with the time-to-live form, and an event sent afterwards reaches it
 * in that form as one line.
 */
#include <boost/test/unit_test.hpp>

#include <boost/make_shared.hpp>

#include "support/recording_logger.hpp"
#include "raw_listener.hpp"
#include "service/event_server_instance.hpp"
#include "soul/loop/asyncore.hpp"

BOOST_AUTO_TEST_CASE(the_event_server_listens_on_service_6300) {
    soul::asyncore loop(boost::make_shared<recording_logger>(20));
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    boost::shared_ptr<event_server_instance> server =
        boost::make_shared<event_server_instance>(loop.get_shared_ptr(), logger);
    BOOST_REQUIRE_EQUAL(server->listening_port(), 6300);

    raw_listener listener(6300);
    listener.say("TICKER TTL\r\n");
    // Waiting for the "TTL ENABLED" record ensures the greeting was taken before the event is
    // sent; a listener not yet greeted is written nothing.
    BOOST_REQUIRE(step_until(loop, [&] { return logger->contains("TTL ENABLED"); }));
    server->send_log_event("news", "news?TTL=4");
    BOOST_TEST(step_until(loop, [&] {
        listener.take_input();
        return listener.received == "news?TTL=4\n";
    }));
    server.reset();
}
