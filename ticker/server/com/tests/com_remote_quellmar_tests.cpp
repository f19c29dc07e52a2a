/*
 * Runs one ticker scenario twice and requires both runs to agree line by line: first on a
 * CQuellmars object made in this process over a scripted registry, then through a proxy that
 * CoCreateInstance returns from a child server process. The remote half uses private object and
 * registry folders and registers the proxy library from the type library. It waits until the
 * server has published its class object before creating an instance. The child's output after a
 * "calls:" line is taken as the calls its registry saw.
 */
#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "com/quellmars.hpp"
#include "com_remote_scenario.hpp"
#include "support/child_process.h"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"

BOOST_AUTO_TEST_CASE(a_client_in_another_process_gets_what_the_object_gives_in_process) {
    // The scenario on the service's own object, in this process.
    std::vector<std::string> in_process, in_process_calls;
    {
        // The block scopes the wiring, object and registry, so the process's app core is set back
        // to empty before the remote half starts.
        process_wiring wiring;
        const boost::shared_ptr<scripted_registry> registry = boost::make_shared<scripted_registry>();
        // The scripted registry receives the object's ticker calls, which calls_of reads back once
        // the scenario ends.
        wiring.core->attach(registry, nullptr);
        const boost::shared_ptr<CComObject<CQuellmars>> list = create_quellmars_object(wiring.core);
        IQuellmars* typed = nullptr;
        // QueryInterface adds a reference for the raw pointer the scenario takes; the Release
        // below balances it.
        BOOST_REQUIRE(list->QueryInterface(IID_IQuellmars, reinterpret_cast<void**>(&typed)) == S_OK);
        in_process = run_ticker_scenario(typed);
        typed->Release();
        in_process_calls = calls_of(*registry);
    }

    // The same through typed proxies of the object in the server program.
    private_object_folder objects("com-remote-quellmar-objects");
    private_registry_folder registry("com-remote-quellmar-registry");
    // Proxies need an initialized apartment; CoUninitialize at the end balances this.
    BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    pal::register_proxy_library(quellmar_type_library());
    child_process server({QUELLMAR_COM_HELPER});
    // Polls until the server has put its class object in the object folder, so CoCreateInstance
    // has something to connect to.
    BOOST_REQUIRE(eventually([&] { return objects.holds("com-" + pal::guid_to_string(CLSID_Quellmars)); }));
    IQuellmars* list = nullptr;
    // CLSCTX_LOCAL_SERVER asks only for the out-of-process server.
    BOOST_REQUIRE(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                   reinterpret_cast<void**>(&list)) == S_OK);
    const std::vector<std::string> remote = run_ticker_scenario(list);
    list->Release();
    server.close_input();
    std::vector<std::string> remote_calls = server.lines();
    // The child's call lines follow the "calls:" marker; everything up to and including it is
    // dropped.
    const auto marker = std::find(remote_calls.begin(), remote_calls.end(), "calls:");
    BOOST_REQUIRE(marker != remote_calls.end());
    remote_calls.erase(remote_calls.begin(), marker + 1);
    BOOST_TEST(server.exit_status() == 0);
    CoUninitialize();

    BOOST_TEST(remote == in_process, boost::test_tools::per_element());
    BOOST_TEST(remote_calls == in_process_calls, boost::test_tools::per_element());
    // Fifteen rows means every step ran: a missing control or IQuellmarControl3 pointer ends the
    // scenario with fewer rows.
    BOOST_TEST(in_process.size() == 15u);
}
