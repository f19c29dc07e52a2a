// The data-hub client on its own against the fake hub: the request a fresh client sends, the
// delivery of a hub message, reconnecting after the hub drops the connection, and unsubscribing.

#include <list>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "engine/hub/karvex_client.hpp"
#include "case_logger.hpp"
#include "fake_karvex_hub.hpp"
#include "soul/net/connector_base.hpp"
#include "varnick_cases.hpp"

namespace {

// The fake hub is started before the subscription and keeps listening for as long as the loop
// lives, so the client's connection attempts, which run during the loop steps inside wait_until,
// find it there.
void check_karvex_client(soul::asyncore& core, karvex_client_base& client, std::list<std::string> urls) {
    const boost::shared_ptr<testable_subscriber> subscriber = boost::make_shared<testable_subscriber>();
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    client.subscribe(urls, subscriber);

    std::string result;
    // The lambda copies the subscriber's text at each test, so the checks after the wait see the
    // last value even when all 100 attempts ran out without a delivery.
    wait_until(core, [&] {
        result = subscriber->result;
        return !result.empty();
    });
    // Required rather than checked, because every later line dereferences the protocol of the
    // connection the hub accepted.
    BOOST_REQUIRE(ufactory->proto);
    BOOST_CHECK(ufactory->proto->got_request);
    // The hub records each line followed by "\n" whatever its line end, and the final empty line
    // is the one that completed the request. The id 0 is that of a fresh client's first
    // subscription.
    BOOST_CHECK_EQUAL(ufactory->proto->request,
                      "KarvexID: 0\nConnection: Keep-Alive\nGET "
                      "/groups?id_node=default&include_securities=yes&auto_subscribe_securities=yes HTTP/1.0\n\n");
    BOOST_CHECK(!result.empty());
}

void check_reconnect(soul::asyncore& core, boost::shared_ptr<karvex_client> client) {
    const boost::shared_ptr<testable_subscriber> subscriber = boost::make_shared<testable_subscriber>();
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    client->subscribe(std::list<std::string>{karvex_test_url}, subscriber);

    std::string result;
    // Named so that the same condition serves both the first delivery and the one after the
    // reconnect.
    const auto delivered = [&] {
        result = subscriber->result;
        return !result.empty();
    };
    wait_until(core, delivered);
    BOOST_REQUIRE(ufactory->proto);
    BOOST_CHECK(ufactory->proto->got_request);
    BOOST_CHECK(!result.empty());

    // Both copies are cleared; otherwise the second wait would end at once on the text of the
    // first delivery.
    subscriber->result.clear();
    result.clear();
    // The hub drops the connection from its side, so the client must connect again and send its
    // request again. The factory's proto then refers to the new connection, which is what the
    // checks below test.
    ufactory->proto->lose_connection();

    wait_until(core, delivered);
    BOOST_REQUIRE(ufactory->proto);
    BOOST_CHECK(ufactory->proto->got_request);
    BOOST_CHECK(!result.empty());
}

// A loop, a logger and a fresh client (its first subscription has the id 0) for one case.
struct client_case {
    // core is declared first, so it exists when core.get_shared_ptr() is called here, and the
    // client is destroyed before the loop.
    explicit client_case(std::string const& label)
        : logger(make_case_logger(label)), client(boost::make_shared<karvex_client>(core.get_shared_ptr(), logger)) {}

    soul::asyncore core;
    boost::shared_ptr<soul::logger_base> logger;
    boost::shared_ptr<karvex_client> client;
};

}  // namespace

void test_karvex_client_private_instance() {
    client_case c("test_karvex_client_private_instance");
    check_karvex_client(c.core, *c.client, std::list<std::string>{karvex_test_url});
}

void test_new_karvex_client() {
    client_case c("test_new_karvex_client");
    check_karvex_client(c.core, *c.client, std::list<std::string>{karvex_test_url});
}

void test_reconnect() {
    client_case c("test_reconnect");
    check_reconnect(c.core, c.client);
}

void test_reconnect_new_client() {
    client_case c("test reconnect_new_client");
    check_reconnect(c.core, c.client);
}

void test_unsubscribe_new_client() {
    client_case c("test_unsubscribe_new_client");
    const boost::shared_ptr<testable_subscriber> subscriber = boost::make_shared<testable_subscriber>();
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(c.core);
    // The returned connector is kept because it is the handle through which this subscription is
    // ended.
    const boost::shared_ptr<soul::connector_base> subscription =
        c.client->subscribe(std::list<std::string>{karvex_test_url}, subscriber);

    std::string result;
    wait_until(c.core, [&] {
        result = subscriber->result;
        return !result.empty();
    });
    BOOST_REQUIRE(ufactory->proto);
    BOOST_CHECK(ufactory->proto->got_request);
    BOOST_CHECK(!result.empty());
    // The one subscription has opened exactly one connection to the hub.
    BOOST_CHECK_EQUAL(ufactory->connected, 1);

    // The hub's connection_lost lowers connected, so the count reaching 0 shows that the hub has
    // seen the disconnect.
    subscription->disconnect();
    wait_until(c.core, [&] { return ufactory->connected == 0; });
    BOOST_CHECK_EQUAL(ufactory->connected, 0);
}
