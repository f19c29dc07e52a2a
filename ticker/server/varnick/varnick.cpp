// varnick: runs the ticker service's engine, control, event server and COM objects in this
// process as a list of scripted cases on Boost.Test, against a fake data hub on port 8629 and
// the event server on port 6300. The cases read their sample files from the working folder.

#include <boost/test/unit_test.hpp>

#include "support/private_object_folder.h"
#include "varnick_cases.hpp"

namespace {

// Registers the suite and its cases in the order they run.
boost::unit_test::test_suite* init_unit_test_suite(int, char*[]) {
    struct {
        void (*function)();
        const char* name;
    } const cases[] = {
        {&test_karvex_client_private_instance, "test_karvex_client_private_instance"},
        {&test_karvex_manager_private_instance, "test_karvex_manager_private_instance"},
        {&test_ticker_com_api, "test_ticker_com_api"},
        {&test_ticker_com_api_common, "test_ticker_com_api_common"},
        {&test_mixed_standard_and_karvex_elements, "test_mixed_standard_and_karvex_elements"},
        {&test_asyncore_copy, "test_asyncore_copy"},
        {&test_reconnect, "test_reconnect"},
        {&test_new_karvex_client, "test_new_karvex_client"},
        {&test_karvex_manager_with_new_client, "test_karvex_manager_with_new_client"},
        {&test_reconnect_new_client, "test_reconnect_new_client"},
        {&test_unsubscribe_new_client, "test_unsubscribe_new_client"},
        {&test_send_log, "test_send_log"},
        {&test_copy_asyncore, "test_copy_asyncore"},
        {&test_put_element, "test_put_element"},
        {&test_kravex_ignore_inactive_group, "test_kravex_ignore_inactive_group"},
        {&test_kravex_run_inactive_group, "test_kravex_run_inactive_group"},
        {&test_ticker_control_mortal_groups, "test_ticker_control_mortal_groups"},
    };
    boost::unit_test::test_suite* suite = BOOST_TEST_SUITE("Nuv Ticker service tests");
    for (auto const& c : cases) suite->add(boost::unit_test::make_test_case(c.function, c.name, __FILE__, __LINE__));
    return suite;
}

// The dynamic Boost.Test library calls an initialisation function without arguments.
bool init_test_module() {
    boost::unit_test::master_test_suite_t& master = boost::unit_test::framework::master_test_suite();
    master.add(init_unit_test_suite(master.argc, master.argv));
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The tickers the cases add make named objects; they go into a folder of this run only.
    private_object_folder objects("varnick-objects");
    return boost::unit_test::unit_test_main(&init_test_module, argc, argv);
}
