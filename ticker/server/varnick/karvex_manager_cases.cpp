// The data-hub path one level above the client: a hub manager registers a group for the fake
// hub's URL, the hub's answer is merged into the group, and the elements the group hands out are
// compared with the sample data: the first value by value, the shape of the others, and whether
// the ignore-inactive setting passes over the security the hub marks inactive.

#include <list>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "engine/hub/karvex_client.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/hub/make_karvex_ticker_manager.hpp"
#include "engine/ticker_element.hpp"
#include "engine/ticker_group.hpp"
#include "case_logger.hpp"
#include "fake_karvex_hub.hpp"
#include "varnick_cases.hpp"

namespace {

// The first element of the sample hub group, value by value; every attribute is "control".
const char* const expected[26][2] = {
    {"symbol", "/AC.TO"},
    {"symbol2", ""},
    {"shortname", "Air Canada"},
    {"longname", "Air Canada"},
    {"timezone", "1.000000"},
    {"logo", ""},
    {"market_id", "23"},
    {"market_node", "default"},
    {"currency_id", "0"},
    {"currency_node", "CAD"},
    {"type", "1"},
    {"last_trade_time", "14/06/2006 16:52:50"},
    {"price", "0.000000"},
    {"ask", "0.000000"},
    {"bid", "0.000000"},
    {"high", "0.000000"},
    {"low", "0.000000"},
    {"yesterday_closing_price", "0.000000"},
    {"opening_price", "0.000000"},
    {"abs_change", "0.000000"},
    {"rel_change", "-1.#IND00"},
    {"last_volume", "2285"},
    {"total_volume", "52555"},
    {"yield", "0.000000"},
    {"active", "1"},
    {"group_name", "default"},
};

// The case keeps the manager; the checks only borrow it.
boost::shared_ptr<KarvexTickerManager> borrowed(KarvexTickerManager* manager) {
    return boost::shared_ptr<KarvexTickerManager>(manager, [](KarvexTickerManager*) {});
}

void check_karvex_manager(soul::asyncore& core, KarvexTickerManager* manager) {
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger("check_karvex_manager");
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    const boost::shared_ptr<TickerGroup> group = make_ticker_group(borrowed(manager), "", logger, true);
    // Registered with the manager directly, the group has not subscribed itself, so the inactive
    // filter does not apply although the setting is on.
    manager->AddManagedGroup(group, std::list<std::string>{karvex_test_url});

    wait_for_next_element(*group, core);
    TickerElement element;
    BOOST_REQUIRE(group->HasNextElement());
    group->GetNextElement(element);
    BOOST_CHECK_EQUAL(element.GetIndex(), "/AC.TO");
    BOOST_CHECK_EQUAL(element.GetDesign(), "");
    BOOST_CHECK_EQUAL(element.GetLogMsg(), "");
    BOOST_CHECK_EQUAL(element.SkipPriorityElement(), false);
    BOOST_CHECK_EQUAL(element.IsPriorityElement(), false);
    BOOST_CHECK_EQUAL(element.get_time_to_live(), -1);
    BOOST_CHECK_EQUAL(element.is_karvex_added_element, true);

    {
        const std::list<element_value> values = element.values;
        BOOST_REQUIRE(values.size() == 26);
        int i = 0;
        for (element_value const& tuple : values) {
            BOOST_CHECK_EQUAL(tuple.first.second, "control");
            BOOST_CHECK_EQUAL(tuple.first.first, expected[i][0]);
            BOOST_CHECK_EQUAL(tuple.second, expected[i][1]);
            ++i;
        }
    }

    for (int n = 0; n < 28; ++n) {
        BOOST_REQUIRE(group->HasNextElement());
        group->GetNextElement(element);
        const std::string index = element.GetIndex();
        const std::list<element_value>& values = element.values;
        BOOST_REQUIRE(values.size() == 26);
        BOOST_CHECK_EQUAL(values.front().first.first, "symbol");
        BOOST_CHECK_EQUAL(values.front().second, index);
    }
    BOOST_REQUIRE(!group->HasNextElement());
}

// The group subscribes itself, so the setting decides whether the inactive "AAH.AS" is shown.
void check_inactive_group(soul::asyncore& core, KarvexTickerManager* manager, std::string const& label,
                          bool ignore_inactive, const char* second_key) {
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger(label);
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    const boost::shared_ptr<TickerGroup> group = make_ticker_group(borrowed(manager), "", logger, ignore_inactive);
    group->AddSubscribeUrl(karvex_test_url);
    group->Subscribe();

    wait_for_next_element(*group, core);
    TickerElement element;
    BOOST_REQUIRE(group->HasNextElement());
    group->GetNextElement(element);
    BOOST_CHECK_EQUAL(element.GetIndex(), "/AC.TO");
    BOOST_REQUIRE(group->HasNextElement());
    group->GetNextElement(element);
    BOOST_CHECK_EQUAL(element.GetIndex(), second_key);
}

void check_karvex_ignore_inactive_group(soul::asyncore& core, KarvexTickerManager* manager) {
    check_inactive_group(core, manager, "check_karvex_ignore_inactive_group", true, "/YUKO.RTS");
}

void check_karvex_run_inactive_group(soul::asyncore& core, KarvexTickerManager* manager) {
    check_inactive_group(core, manager, "check_karvex_run_inactive_group", false, "AAH.AS");
}

// A loop, a logger and a manager made with make_karvex_ticker_manager for one case.
void run_with_manager(std::string const& label, void (*check)(soul::asyncore&, KarvexTickerManager*)) {
    soul::asyncore core;
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger(label);
    const boost::shared_ptr<KarvexTickerManager> manager = make_karvex_ticker_manager(core.get_shared_ptr(), logger);
    check(core, manager.get());
}

}  // namespace

void test_karvex_manager_private_instance() {
    run_with_manager("test_karvex_manager_private_instance", &check_karvex_manager);
}

void test_karvex_manager_with_new_client() {
    soul::asyncore core;
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger("test_karvex_manager_with_new_client");
    const boost::shared_ptr<karvex_client> client = boost::make_shared<karvex_client>(core.get_shared_ptr(), logger);
    const boost::shared_ptr<KarvexTickerManager> manager = boost::make_shared<KarvexTickerManager>(client, logger);
    check_karvex_manager(core, manager.get());
}

void test_kravex_ignore_inactive_group() {
    run_with_manager("test_kravex_ignore_inactive_group", &check_karvex_ignore_inactive_group);
}

void test_kravex_run_inactive_group() {
    run_with_manager("test_kravex_run_inactive_group", &check_karvex_run_inactive_group);
}
