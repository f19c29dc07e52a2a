// draskel: keeps a registered ticker service under load through its COM interface. It makes the
// tickers "unittest" and "unittest2", then adds, queues and deletes groups with random numbers in
// their names, at most ten passes a second, without end. The stock groups of "unittest2" name a
// data hub on port 1337 of the host in DRASKEL_HUB_HOST ("localhost" when unset).
//
// A bounded run, for tests: DRASKEL_PASSES ends the loop after that many passes and
// DRASKEL_SECONDS after the first pass that ends past that many seconds; the case then ends
// normally and leaves the tickers and groups in the service.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include "client_suite.hpp"
#include "quellmars_activation.hpp"

namespace {

const std::string blanks28(28, ' ');
const std::string blanks26(26, ' ');

std::string hub_host() {
    const char* host = std::getenv("DRASKEL_HUB_HOST");
    return host != nullptr && *host != '\0' ? host : "localhost";
}

// A whole number from the environment; -1 when unset or not a number.
long bound_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 ? value : -1;
}

std::string plain_group_document(int n) {
    const std::string value_tail = blanks26 + "<value label=\"";
    return "<ticker>" + blanks28 + "<group name=\"unittest_group_nr_" + std::to_string(n) + "\">" + blanks26 +
           "<element key=\"1\">" + blanks26 + "<design>weather</design>" + value_tail +
           "timezone\" attribute=\"control\">timezone</value>" + value_tail +
           "shortname\" attribute=\"control\">location</value>" + value_tail +
           "logo\" attribute=\"control\"><var>symbol</var></value>" + blanks26 + "</element>" + blanks26 + "</group>" +
           blanks26 + "</ticker>";
}

std::string stock_group_document(int n) {
    return "<ticker><group name=\"stock_group_nr_" + std::to_string(n) +
           "\"><element key=\"0001\"><design>weather</design>"
           "<value label=\"STOCKtimezone\" attribute=\"control\">STOCKtimezone</value>"
           "<value label=\"STOCKshortname\" attribute=\"control\">STOCKlocation</value>"
           "<value label=\"STOCKlogo\" attribute=\"control\"><var>STOCKsymbol</var></value>"
           "<subscribeurl>http://" +
           hub_host() +
           ":1337/groups?id_node=default&amp;include_securities=yes&amp;auto_subscribe_securities=yes"
           "</subscribeurl></element></group></ticker>";
}

BSTR numbered_name(const char* prefix, int n) {
    return to_bstr(prefix + std::to_string(n));
}

// Deletes the ticker through `tickers`, which must be done.
void delete_ticker(IQuellmars* tickers, BSTR name) {
    LONG was_done = 0;
    check_com_call(tickers->DeleteTicker(name, &was_done));
    BOOST_CHECK_EQUAL(was_done, 1);
}

// Whether the ticker list that `tickers` gives holds the text.
bool listed(IQuellmars* tickers, const wchar_t* text) {
    owned_bstr ticker_list;
    check_com_call(tickers->ListTickers(ticker_list.out()));
    return wstr(ticker_list.get()).find(text) != std::wstring::npos;
}

// Adds the ticker through `tickers`, which must be done, and finds it in the ticker list.
void add_and_list(IQuellmars* tickers, BSTR name, const wchar_t* text) {
    LONG was_done = 0;
    check_com_call(tickers->AddTicker(name, &was_done));
    BOOST_CHECK_EQUAL(was_done, 1);
    BOOST_CHECK(listed(tickers, text));
}

// The ticker's version-3 control, queried from its version-2 control; its HRESULT.
HRESULT query_control3(held_interface<IQuellmarControl2> const& control2, held_interface<IQuellmarControl3>& control3) {
    if (!control2) return E_NOINTERFACE;
    return control2->QueryInterface(IID_IQuellmarControl3, control3.out_void());
}

void draskel() {
    quellmars_activation activation(std::cerr);
    IQuellmars* first = activation.tickers();
    const owned_bstr unittest(to_bstr("unittest"));
    const owned_bstr unittest2(to_bstr("unittest2"));

    add_and_list(first, unittest.get(), L"unittest");
    held_interface<IQuellmars> second;
    check_com_call(activation.object()->QueryInterface(IID_IQuellmars, second.out_void()));
    add_and_list(second.get(), unittest2.get(), L"unittest2");

    held_interface<IQuellmarControl2> control2;
    held_interface<IQuellmarControl2> control22;
    first->GetTicker(unittest.get(), control2.out());
    second->GetTicker(unittest2.get(), control22.out());
    held_interface<IQuellmarControl3> control3;
    held_interface<IQuellmarControl3> control33;
    query_control3(control2, control3);
    const HRESULT queried = query_control3(control22, control33);

    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // The loop calls through all four; none may be missing.
    const bool complete = control2 && control3 && control22 && SUCCEEDED(queried) && control33;
    if (!complete) {
        if (FAILED(queried) || !control33)
            std::cerr << "   Interface IQuellmarControl3is not supported by the ticker service installed!";
        BOOST_CHECK(control2);
        BOOST_CHECK(control3);
        BOOST_CHECK(control22);
        // Both go before either list is read: "unittest2" holds the text "unittest".
        delete_ticker(first, unittest.get());
        delete_ticker(second.get(), unittest2.get());
        BOOST_CHECK(!listed(first, L"unittest"));
        BOOST_CHECK(!listed(second.get(), L"unittest2"));
        return;
    }

    const long pass_bound = bound_from_environment("DRASKEL_PASSES");
    const long seconds_bound = bound_from_environment("DRASKEL_SECONDS");
    const auto started = std::chrono::steady_clock::now();
    LONG was_done = 0;
    for (long passes = 1;; ++passes) {
        random_below_1000();
        int n = random_below_1000();
        {
            owned_bstr name(numbered_name("unittest_group_nr_", n));
            check_com_call(control3->AddPriorityGroup(name.get(), &was_done));
            std::cout << "control3->AddPriorityGroup(" << n << " )" << std::endl;
        }
        n = random_below_1000();
        {
            owned_bstr name(numbered_name("unittest_group_nr_", n));
            control3->DeleteGroup(name.get(), &was_done);
            std::cout << "control3->DeleteGroup(" << n << " )" << std::endl;
        }
        n = random_below_1000();
        {
            owned_bstr name(numbered_name("stock_group_nr_", n));
            control33->DeleteGroup(name.get(), &was_done);
            std::cout << "control33->DeleteGroup(" << n << " )" << std::endl;
        }
        n = random_below_1000();
        {
            owned_bstr document(to_bstr(plain_group_document(n)));
            check_com_call(control2->AddGroupAfterCurrent(document.get(), &was_done));
            std::cout << "control2->AddGroupAfterCurrent(" << n << " )" << std::endl;
            owned_bstr name(numbered_name("unittest_group_nr_", n));
            check_com_call(control3->AddPriorityGroup(name.get(), &was_done));
            std::cout << "control3->AddPriorityGroup(" << n << " )" << std::endl;
        }
        n = random_below_1000();
        {
            owned_bstr document(to_bstr(stock_group_document(n)));
            check_com_call(control22->AddGroupAfterCurrent(document.get(), &was_done));
            std::cout << "control22->AddGroupAfterCurrent(" << n << " )" << std::endl;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        if (pass_bound >= 0 && passes >= pass_bound) break;
        if (seconds_bound >= 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(seconds_bound))
            break;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    return client_suite::run(argc, argv, &draskel, "draskel");
}
