// The service's COM objects without COM activation: a fixture builds the service's wiring in
// this process (loop, wiring object, ticker registry), creates the ticker list object directly
// and calls it through its interface pointers as any client would.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "case_logger.hpp"
#include "com/quellmar_interfaces.hpp"
#include "com/quellmars.hpp"
#include "pal/atl.h"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "service/ticker_manager.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/win32_error.hpp"
#include "test_nuv_tickers_api.hpp"
#include "varnick_cases.hpp"

namespace {

// Throws the Windows error form of a failed call.
void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) soul::osutil::win32::throw_win32_error(what, static_cast<DWORD>(hr));
}

void release(IUnknown* object) {
    if (object != nullptr) object->Release();
}

boost::shared_ptr<OLECHAR> held_bstr(const OLECHAR* text) {
    return boost::shared_ptr<OLECHAR>(SysAllocString(text), SysFreeString);
}

// The wiring object made first: the fixture's module becomes the process's current module.
struct module_reset {
    module_reset() { _pAtlModule = nullptr; }
};

struct tickers_fixture : private module_reset {
    tickers_fixture()
        : app(boost::make_shared<app_core>(core.get_shared_ptr(), boost::shared_ptr<event_server_instance>(),
                                           make_case_logger("tickers_fixture"), 6301, false)) {
        app->attach(boost::make_shared<ticker_manager>(app), nullptr);
        tickers = create_quellmars_object(app);
        set_process_app_core(app);
    }
    ~tickers_fixture() {
        tickers.reset();
        // The registry and the wiring object hold each other; the registry goes first, so that
        // both (and the tickers with their named objects) end with the fixture.
        app->detach();
        app.reset();
    }

    CComModule module;
    soul::asyncore core;
    boost::shared_ptr<app_core> app;
    boost::shared_ptr<CComObject<CQuellmars>> tickers;
};

struct ticker_fixture : tickers_fixture {
    ticker_fixture() : name(held_bstr(L"test_ticker")) {
        IQuellmarControl2* control_ptr = nullptr;
        check(tickers->GetTicker(name.get(), &control_ptr), "GetTicker");
        BOOST_CHECK(control_ptr == 0);
        LONG add_result = 0;
        check(tickers->AddTicker(name.get(), &add_result), "AddTicker");
        BOOST_CHECK_EQUAL(add_result, true);
        check(tickers->GetTicker(name.get(), &control_ptr), "GetTicker");
        BOOST_REQUIRE(control_ptr != 0);
        control.reset(control_ptr, release);
        BOOST_REQUIRE(control.get() != 0);
        IQuellmarControl3* control3_ptr = nullptr;
        check(control->QueryInterface(pal::uuidof<IQuellmarControl3>(), reinterpret_cast<void**>(&control3_ptr)),
              "QueryInterface, IQuellmarControl3");
        BOOST_CHECK(control3_ptr != 0);
        control3.reset(control3_ptr, release);
    }

    boost::shared_ptr<OLECHAR> name;
    boost::shared_ptr<IQuellmarControl2> control;
    boost::shared_ptr<IQuellmarControl3> control3;
};

}  // namespace

void test_ticker_com_api() {
    ticker_fixture fixture;
    const boost::shared_ptr<OLECHAR> group = held_bstr(L"sample_ticker_group");
    BSTR group_xml_ptr = nullptr;
    check(fixture.control3->GetGroup(group.get(), &group_xml_ptr), "GetGroup, inexistent");
    BOOST_CHECK(group_xml_ptr == 0);

    const boost::shared_ptr<OLECHAR> text = held_bstr(L"Hello world");
    const boost::shared_ptr<OLECHAR> text_design = held_bstr(L"sample_text_design");
    const boost::shared_ptr<OLECHAR> start_design = held_bstr(L"sample_cfront");
    const boost::shared_ptr<OLECHAR> end_design = held_bstr(L"sample_cback");
    const boost::shared_ptr<OLECHAR> text_part = held_bstr(L"sample_cpart");
    const boost::shared_ptr<OLECHAR> log_message = held_bstr(L"sample_logmsg");
    const boost::shared_ptr<OLECHAR> on_enter = held_bstr(L"sample_on_enter");
    LONG result = 0;
    check(fixture.control3->AddTTLGroupFromText(nullptr, group.get(), text.get(), text_design.get(), start_design.get(),
                                                end_design.get(), text_part.get(), 13, log_message.get(),
                                                on_enter.get(), 3, &result),
          "AddTTLGroupFromText");

    check(fixture.control3->GetGroup(group.get(), &group_xml_ptr), "GetGroup, inexistent");
    BOOST_CHECK(group_xml_ptr != 0);
    SysFreeString(group_xml_ptr);
}

void test_ticker_com_api_common() {
    tickers_fixture fixture;
    // The scenario takes over one reference of its own.
    fixture.tickers->AddRef();
    tickers_api_scenario(fixture.tickers.get());
}
