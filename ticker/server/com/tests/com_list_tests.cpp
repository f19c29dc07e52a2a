/*
 * Tests the ticker list object CQuellmars through its methods and through IDispatch. list_fixture
 * attaches a scripted registry to the process wiring, creates the list object and takes its
 * IDispatch. The table test calls each DISPID twice, once late-bound and once early-bound, on a
 * fresh fixture each time. It checks the shown result, the calls the registry recorded and the
 * level-20 log lines. The other tests cover converting arguments, refusing NUL and over-long
 * names, registry failures, control objects that outlive their ticker, class registration and
 * module locks under the COM runtime, and how failure text is bounded in the log.
 */
#include <boost/test/unit_test.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/quellmars.hpp"
#include "channels/channel_names.hpp"
#include "com/ticker_control.hpp"
#include "com_test_support.hpp"
#include "scripted_ticker.hpp"
#include "service/ticker_manager.hpp"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"

namespace {

// A ticker list object made in-process over a scripted registry.
struct list_fixture : process_wiring {
    // Records each call it receives and holds the tickers map that tests fill directly.
    boost::shared_ptr<scripted_registry> registry = boost::make_shared<scripted_registry>();
    boost::shared_ptr<CComObject<CQuellmars>> list;
    // QueryInterface added a reference, so the destructor releases it.
    IDispatch* dispatch = nullptr;

    list_fixture() {
        core->attach(registry, nullptr);
        list = create_quellmars_object(core);
        BOOST_REQUIRE(list->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) == S_OK);
    }
    ~list_fixture() { dispatch->Release(); }
};

struct list_case {
    const char* name;
    DISPID id;
    // A factory rather than stored values, because each binding's run frees its arguments with
    // clear_all and needs fresh VARIANTs.
    std::function<std::vector<VARIANT>()> arguments;
    std::vector<std::string> existing;  // tickers made before the call
    // The result as shown() renders it, for example "long 1", "object" or "text:...".
    std::string result;
    // The registry's calls after visible(), which lets rows spell non-ASCII bytes as \xNN.
    std::vector<std::string> calls;
    std::string level_20;  // the level-20 line, or "" for none
    // Defaults to S_OK; a refused request still succeeds and signals refusal through its result
    // and a log line.
    HRESULT outcome = S_OK;
};

}  // namespace

BOOST_AUTO_TEST_CASE(every_method_early_and_late_bound) {
    // Wraps a maker of one VARIANT into a factory of a one-element argument list.
    auto one = [](std::function<VARIANT()> make) { return [make] { return std::vector<VARIANT>{make()}; }; };
    // DISPIDs, as the rows use them: 1 is AddTicker, 2 ListTickers, 3 DeleteTicker and 4
    // GetTicker.
    const list_case cases[] = {
        {"AddTicker", 1, one([] { return text_arg("news"); }), {}, "long 1", {"AddTicker(news)"}, ""},
        {"AddTicker of a name it has",
         1,
         one([] { return text_arg("news"); }),
         {"news"},
         "long 0",
         {"AddTicker(news)"},
         "AddTicker: Ticker already exists"},
        // A null or empty name reaches the registry as the empty name.
        {"AddTicker of a null name", 1, one([] { return null_text(); }), {}, "long 1", {"AddTicker()"}, ""},
        {"AddTicker of a name below U+0100",
         1,
         one([] { return text_arg("caf\xC3\xA9"); }),
         {},
         "long 1",
         {"AddTicker(caf\\xE9)"},
         ""},
        {"ListTickers of none", 2, [] { return std::vector<VARIANT>{}; }, {}, "text:", {"ListTickers()"}, ""},
        {"ListTickers decodes UTF-8",
         2,
         [] { return std::vector<VARIANT>{}; },
         {"A", "\xC3\xA9"},
         "text:A<U+000A><U+00E9><U+000A>",
         {"ListTickers()"},
         ""},
        {"ListTickers widens what is no UTF-8",
         2,
         [] { return std::vector<VARIANT>{}; },
         {"\xE9"},
         "text:<U+00E9><U+000A>",
         {"ListTickers()"},
         ""},
        {"DeleteTicker", 3, one([] { return text_arg("news"); }), {"news"}, "long 1", {"DeleteTicker(news)"}, ""},
        {"DeleteTicker of an unknown name",
         3,
         one([] { return text_arg("zz"); }),
         {},
         "long 0",
         {"DeleteTicker(zz)"},
         "DeleteTicker: Ticker not found"},
        {"GetTicker", 4, one([] { return text_arg("news"); }), {"news"}, "object", {"GetTicker(news)"}, ""},
        {"GetTicker of an unknown name",
         4,
         one([] { return text_arg("zz"); }),
         {},
         "null object",
         {"GetTicker(zz)"},
         ""},
        {"AddTicker of an empty name", 1, one([] { return text_arg(""); }), {}, "long 1", {"AddTicker()"}, ""},
        {"DeleteTicker of a null name", 3, one([] { return null_text(); }), {""}, "long 1", {"DeleteTicker()"}, ""},
        {"GetTicker of a null name", 4, one([] { return null_text(); }), {""}, "object", {"GetTicker()"}, ""},
        {"DeleteTicker of a name after a byte-order mark",
         3,
         one([] {
             // Without a mark, a unit below U+0100 reaches the registry as one byte, so é becomes
             // \xE9. After a mark, the same unit reaches it as UTF-8, \xC3\xA9, which matches the
             // existing ticker's key.
             return text_arg(units({0xFEFF, 0xE9}));
         }),
         {"\xC3\xA9"},
         "long 1",
         {"DeleteTicker(\\xC3\\xA9)"},
         ""},
        {"AddTicker of a name after a byte-order mark",
         1,
         one([] {
             return text_arg(units({0xFEFF, 0xE9}));
         }),
         {},
         "long 1",
         {"AddTicker(\\xC3\\xA9)"},
         ""},
        {"GetTicker of a name after a byte-order mark",
         4,
         one([] {
             // GetTicker finds the ticker stored under the two-byte UTF-8 key, because the mark
             // makes the lookup name UTF-8.
             return text_arg(units({0xFEFF, 0xE9}));
         }),
         {"\xC3\xA9"},
         "object",
         {"GetTicker(\\xC3\\xA9)"},
         ""},
    };
    // Each case runs once per binding, and each run gets its own fixture, so the calls and log
    // lines of one run never reach the other.
    for (list_case const& c : cases) {
        for (const bool late : {true, false}) {
            BOOST_TEST_CONTEXT(c.name << (late ? " (late-bound)" : " (early-bound)")) {
                list_fixture f;
                // Existing tickers go straight into the scripted map and not through AddTicker, so
                // the registry's calls hold only the call under test.
                for (std::string const& name : c.existing)
                    f.registry->tickers[name] = boost::make_shared<scripted_ticker>();
                std::vector<VARIANT> arguments = c.arguments();
                VARIANT result;
                VariantInit(&result);
                const HRESULT outcome = late ? call_late(f.dispatch, c.id, arguments, &result)
                                             : call_early(quellmars_interface(), f.dispatch, c.id, arguments, &result);
                BOOST_TEST(outcome == c.outcome);
                BOOST_TEST(shown(result) == c.result);
                std::vector<std::string> calls;
                for (std::string const& call : f.registry->calls) calls.push_back(visible(call));
                BOOST_TEST(calls == c.calls, boost::test_tools::per_element());
                const std::vector<std::string> failures = f.logger->texts(20);
                // A row allows at most one level-20 line, and an empty level_20 means none.
                BOOST_TEST(failures.size() == (c.level_20.empty() ? 0u : 1u));
                if (!failures.empty()) BOOST_TEST(failures[0] == c.level_20);
                VariantClear(&result);
                clear_all(arguments);
            }
        }
    }
}

BOOST_AUTO_TEST_CASE(add_ticker_names_a_ticker_by_any_argument_but_a_cut_name) {
    // Builds a VARIANT factory that sets the type tag and then fills the matching member.
    auto variant = [](VARTYPE type, std::function<void(VARIANT&)> fill) {
        return [type, fill] {
            VARIANT v;
            VariantInit(&v);
            v.vt = type;
            fill(v);
            return v;
        };
    };
    const struct {
        const char* name;
        std::function<VARIANT()> argument;
        HRESULT outcome;
        std::string result;
        std::vector<std::string> calls;
        std::string level_20;
    } cases[] = {
        // Arguments of other types are converted to text by the automation rules.
        {"VT_I4", variant(VT_I4, [](VARIANT& v) { v.lVal = 42; }), S_OK, "long 1", {"AddTicker(42)"}, ""},
        {"VT_R8", variant(VT_R8, [](VARIANT& v) { v.dblVal = 1.5; }), S_OK, "long 1", {"AddTicker(1.5)"}, ""},
        {"VT_BOOL",
         variant(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }),
         S_OK,
         "long 1",
         {"AddTicker(-1)"},
         ""},
        {"VT_UI1", variant(VT_UI1, [](VARIANT& v) { v.bVal = 7; }), S_OK, "long 1", {"AddTicker(7)"}, ""},
        {"a text", [] { return text_arg("news"); }, S_OK, "long 1", {"AddTicker(news)"}, ""},
        // The empty name: from nothing, from a null or an empty text, from a byte-order mark alone.
        {"VT_EMPTY", variant(VT_EMPTY, [](VARIANT&) {}), S_OK, "long 1", {"AddTicker()"}, ""},
        {"a null text", [] { return null_text(); }, S_OK, "long 1", {"AddTicker()"}, ""},
        {"an empty text", [] { return text_arg(""); }, S_OK, "long 1", {"AddTicker()"}, ""},
        {"a byte-order mark alone", [] { return text_arg(units({0xFEFF})); }, S_OK, "long 1", {"AddTicker()"}, ""},
        // A NUL character would cut the name short, or go into it: refused, and the call still
        // succeeds with result 0, as every refusal does.
        {"a NUL inside",
         [] {
             return text_arg(units({'a', 0, 'b'}));
         },
         S_OK,
         "long 0",
         {},
         "AddTicker: refused a ticker name holding a NUL character"},
        {"a NUL first",
         [] {
             return text_arg(units({0, 'b'}));
         },
         S_OK,
         "long 0",
         {},
         "AddTicker: refused a ticker name holding a NUL character"},
        {"a NUL last",
         [] {
             return text_arg(units({'a', 0}));
         },
         S_OK,
         "long 0",
         {},
         "AddTicker: refused a ticker name holding a NUL character"},
        {"a NUL beside a unit beyond U+00FF",
         [] {
             // Refusal does not depend on whether the other units fit in a byte: U+20AC beside the
             // NUL is still refused.
             return text_arg(units({'a', 0, 0x20AC}));
         },
         S_OK,
         "long 0",
         {},
         "AddTicker: refused a ticker name holding a NUL character"},
        {"a NUL after a byte-order mark",
         [] {
             // The byte-order mark does not exempt the rest of the name from the NUL check.
             return text_arg(units({0xFEFF, 'a', 0, 'b'}));
         },
         S_OK,
         "long 0",
         {},
         "AddTicker: refused a ticker name holding a NUL character"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            list_fixture f;
            std::vector<VARIANT> arguments{c.argument()};
            VARIANT result;
            VariantInit(&result);
            // Only late binding is exercised here, and the recorded calls are compared raw because
            // every expected name is ASCII.
            BOOST_TEST(call_late(f.dispatch, 1, arguments, &result) == c.outcome);
            BOOST_TEST(shown(result) == c.result);
            BOOST_TEST(f.registry->calls == c.calls, boost::test_tools::per_element());
            const std::vector<std::string> expected_lines =
                c.level_20.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.level_20};
            BOOST_TEST(f.logger->texts(20) == expected_lines, boost::test_tools::per_element());
            VariantClear(&result);
            clear_all(arguments);
        }
    }
}

// No ticker may have a name too long for its objects' names: AddTicker refuses a name one byte
// too long before the registry makes anything for it, with result 0 and S_OK.
BOOST_AUTO_TEST_CASE(add_ticker_refuses_a_name_no_ticker_may_have_before_the_registry) {
    const struct {
        const char* name;
        std::function<VARIANT()> argument;
        std::string level_20;
    } rows[] = {
        {"one byte too long", [] { return text_arg(std::string(longest_ticker_name + 1, 'n')); },
         "AddTicker: Ticker name too long for the names of its objects"},
    };
    for (auto const& row : rows) {
        for (const bool late : {true, false}) {
            BOOST_TEST_CONTEXT(row.name << (late ? " (late-bound)" : " (early-bound)")) {
                list_fixture f;
                std::vector<VARIANT> arguments{row.argument()};
                VARIANT result;
                VariantInit(&result);
                const HRESULT outcome = late ? call_late(f.dispatch, 1, arguments, &result)
                                             : call_early(quellmars_interface(), f.dispatch, 1, arguments, &result);
                BOOST_TEST(outcome == S_OK);
                BOOST_TEST(shown(result) == "long 0");
                // No registry call was made, so the refusal happens before the registry is
                // reached.
                BOOST_TEST(f.registry->calls.empty());
                BOOST_TEST(f.logger->texts(20) == std::vector<std::string>{row.level_20},
                           boost::test_tools::per_element());
                VariantClear(&result);
                clear_all(arguments);
            }
        }
    }
}

// Over the service's own registry: a name longer than a ticker's objects can hold is refused
// with result 0 before anything is made, and no line carries the name, however long.
BOOST_AUTO_TEST_CASE(add_ticker_refuses_a_name_too_long_for_its_objects) {
    process_wiring wiring;
    // The object folder is checked at the end to show that no object was made for either name.
    private_object_folder objects;
    // Uses the service's ticker_manager rather than the scripted registry, so the length check is
    // exercised against the real registry.
    wiring.core->attach(boost::make_shared<ticker_manager>(wiring.core), nullptr);
    const boost::shared_ptr<CComObject<CQuellmars>> list = create_quellmars_object(wiring.core);
    // One name just over the limit and one of 16 << 20 = 16777216 bytes, to show the refusal and
    // its log line stay the same at any length.
    for (const std::size_t length : {longest_ticker_name + 1, std::size_t(16u << 20)}) {
        BOOST_TEST_CONTEXT("a name of " << length << " bytes") {
            // Cleared for each length so that the record counts below belong to this name alone.
            wiring.logger->clear();
            BSTR name = bstr(std::string(length, 'n'));
            // Preset to 1 so the test sees AddTicker write 0.
            LONG result = 1;
            BOOST_TEST(list->AddTicker(name, &result) == S_OK);
            BOOST_TEST(result == 0);
            BOOST_TEST(wiring.logger->texts(20) ==
                           std::vector<std::string>{"AddTicker: Ticker name too long for the names of its objects"},
                       boost::test_tools::per_element());
            // Exactly one record at any level, so no other line carries the name.
            BOOST_TEST(wiring.logger->records().size() == 1u);
            // No eight-byte run of the name appears anywhere in the log.
            BOOST_TEST(wiring.logger->count("nnnnnnnn") == 0);
            const recording_logger::record* unsafe = wiring.logger->first_unsafe(4096);
            // The message shows at most 200 characters of any record that first_unsafe returns.
            BOOST_TEST(!unsafe, (unsafe ? unsafe->text.substr(0, 200) : ""));
            SysFreeString(name);
        }
    }
    BSTR listed = nullptr;
    BOOST_TEST(list->ListTickers(&listed) == S_OK);
    // Neither name was added.
    BOOST_TEST(shown_units(listed) == "");
    SysFreeString(listed);
    BOOST_TEST((!std::filesystem::exists(objects.folder) || std::filesystem::is_empty(objects.folder)));
    wiring.core->detach();
}

BOOST_AUTO_TEST_CASE(list_tickers_gives_the_registry_text_when_it_refuses_too) {
    list_fixture f;
    // The scripted registry now refuses to list.
    f.registry->listing_ok = false;
    BSTR list = nullptr;
    BOOST_TEST(f.list->ListTickers(&list) == S_OK);
    // The refusal still gives S_OK with the text "No tickers" and writes no level-20 line.
    BOOST_TEST(shown_units(list) == "No tickers");
    BOOST_TEST(f.logger->texts(20).empty());
    SysFreeString(list);
}

BOOST_AUTO_TEST_CASE(get_ticker_sets_null_for_an_unknown_ticker) {
    list_fixture f;
    BSTR name = bstr("zz");
    // A non-null value the test never dereferences, showing that GetTicker overwrites the out
    // pointer with null rather than leaving it as it was.
    IQuellmarControl2* control = reinterpret_cast<IQuellmarControl2*>(&f);  // a stale pointer of the caller
    BOOST_TEST(f.list->GetTicker(name, &control) == S_OK);
    BOOST_TEST(control == nullptr);
    SysFreeString(name);
}

BOOST_AUTO_TEST_CASE(each_get_ticker_gives_a_new_object_and_all_fail_once_the_ticker_is_gone) {
    list_fixture f;
    f.registry->tickers["news"] = boost::make_shared<scripted_ticker>();
    boost::shared_ptr<scripted_ticker> ticker = f.registry->tickers["news"];
    BSTR name = bstr("news");
    IQuellmarControl2* first = nullptr;
    IQuellmarControl2* second = nullptr;
    BOOST_TEST(f.list->GetTicker(name, &first) == S_OK);
    BOOST_TEST(f.list->GetTicker(name, &second) == S_OK);
    BOOST_REQUIRE(first != nullptr);
    BOOST_REQUIRE(second != nullptr);
    // Each GetTicker makes a separate control object over the same ticker.
    BOOST_TEST(first != second);
    BOOST_TEST(f.logger->contains("  Initializing ticker_control news"));

    // DISPIDs 31 and 32 need the third interface, which the same object answers.
    IQuellmarControl3* third = nullptr;
    BOOST_TEST(second->QueryInterface(IID_IQuellmarControl3, reinterpret_cast<void**>(&third)) == S_OK);
    BSTR group = bstr("sport");
    LONG result = 0;
    BOOST_TEST(first->SetNextGroup(group, &result) == S_OK);
    BOOST_TEST(third->AddPriorityGroup(group, &result) == S_OK);
    const std::vector<std::string> expected = {"SetNextGroup(sport)", "AddPriorityGroup(sport)",
                                               "GetPriorityQueueSize()"};
    BOOST_TEST(ticker->calls == expected, boost::test_tools::per_element());

    // The test drops its own reference to the scripted ticker before deleting it.
    ticker.reset();
    BOOST_TEST(f.list->DeleteTicker(name, &result) == S_OK);
    BOOST_TEST(result == 1);
    // Preset to 9 to show that the failing calls below leave the result untouched.
    result = 9;
    BOOST_TEST(first->SetNextGroup(group, &result) == E_FAIL);
    BOOST_TEST(third->AddPriorityGroup(group, &result) == E_FAIL);
    BOOST_TEST(result == 9);
    // StartNuvCommunication still answers S_OK with result 0 after the ticker is gone.
    BOOST_TEST(first->StartNuvCommunication(group, &result) == S_OK);
    BOOST_TEST(result == 0);
    third->Release();
    second->Release();
    first->Release();
    // The control's destructor logs only after the last interface has been released.
    BOOST_TEST(f.logger->contains("Destructing ticker_control (news)"));
    SysFreeString(group);
    SysFreeString(name);
}

BOOST_AUTO_TEST_CASE(a_registry_failure_is_e_fail_with_a_line_and_the_object_stays_usable) {
    list_fixture f;
    // A non-null failure text makes the scripted registry fail every request with that text.
    f.registry->failure = "Ticker name holds a backslash";
    BSTR name = bstr("a\\b");
    LONG result = 7;
    BOOST_TEST(f.list->AddTicker(name, &result) == E_FAIL);
    // The result preset to 7 is set to 0 even though the call fails.
    BOOST_TEST(result == 0);
    BOOST_TEST(f.logger->texts(20) == std::vector<std::string>{"AddTicker: Ticker name holds a backslash"},
               boost::test_tools::per_element());
    BSTR list = nullptr;
    BOOST_TEST(f.list->ListTickers(&list) == E_FAIL);
    // On failure ListTickers gives E_FAIL and leaves its out text null.
    BOOST_TEST(list == nullptr);
    IQuellmarControl2* control = nullptr;
    BOOST_TEST(f.list->GetTicker(name, &control) == E_FAIL);
    BOOST_TEST(control == nullptr);
    // With the failure cleared, the same name is accepted, so the list object needs no reset after
    // a failure.
    f.registry->failure = nullptr;
    BOOST_TEST(f.list->AddTicker(name, &result) == S_OK);
    BOOST_TEST(result == 1);
    SysFreeString(name);
}

BOOST_AUTO_TEST_CASE(the_class_object_through_the_com_runtime) {
    // The class entered for local servers is published in the object folder, and a class the
    // table lacks is looked for in the registry: both private to the test.
    private_object_folder objects;
    private_registry_folder registry_folder;
    CAtlModule module;
    const boost::shared_ptr<scripted_registry> registry = boost::make_shared<scripted_registry>();
    void* object = nullptr;
    // Before COM is initialized on this thread, creation fails with CO_E_NOTINITIALIZED.
    BOOST_TEST(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars, &object) ==
               CO_E_NOTINITIALIZED);
    BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Initialized, but nothing is registered for the class yet.
    BOOST_TEST(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars, &object) ==
               REGDB_E_CLASSNOTREG);

    IClassFactory* factory = nullptr;
    BOOST_REQUIRE(pal::atl::make_class_object<CQuellmars>(&factory) == S_OK);
    DWORD cookie = 0;
    // Registering for multiple use lets both CoCreateInstance calls below reach the same factory.
    BOOST_REQUIRE(CoRegisterClassObject(CLSID_Quellmars, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) ==
                  S_OK);
    // The control object has no class object: clients get it only from GetTicker.
    BOOST_TEST(CoCreateInstance(CLSID_QuellmarControl, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmarControl, &object) ==
               REGDB_E_CLASSNOTREG);

    IQuellmars* first = nullptr;
    IQuellmars* second = nullptr;
    BOOST_TEST(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                reinterpret_cast<void**>(&first)) == S_OK);
    BOOST_TEST(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&second)) == S_OK);
    // Both creations give the same object identity, and the module counts one lock for it.
    BOOST_TEST(static_cast<IUnknown*>(first) == static_cast<IUnknown*>(second));
    BOOST_TEST(module.GetLockCount() == 1);
    // The class object refuses aggregation, which is requested here by passing an outer object.
    BOOST_TEST(factory->CreateInstance(first, IID_IQuellmars, &object) == CLASS_E_NOAGGREGATION);
    // The created object does not itself answer IClassFactory.
    BOOST_TEST(CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IClassFactory, &object) ==
               E_NOINTERFACE);

    // Not set up yet: no wiring object, so no registry to call.
    BSTR name = bstr("news");
    LONG result = 5;
    // With no wiring object yet, AddTicker fails and sets the result preset to 5 to 0.
    BOOST_TEST(first->AddTicker(name, &result) == E_FAIL);
    BOOST_TEST(result == 0);
    {
        // The object initialises itself from the process's wiring object on its first call.
        process_wiring wiring;
        wiring.core->attach(registry, nullptr);
        BOOST_TEST(first->AddTicker(name, &result) == S_OK);
        BOOST_TEST(result == 1);
        BOOST_TEST(registry->calls == std::vector<std::string>{"AddTicker(news)"}, boost::test_tools::per_element());

        // A control object locks the module while it lives.
        IQuellmarControl2* control = nullptr;
        BOOST_TEST(first->GetTicker(name, &control) == S_OK);
        // The live control object adds a second module lock, and releasing it takes the count back
        // to 1.
        BOOST_TEST(module.GetLockCount() == 2);
        control->Release();
        BOOST_TEST(module.GetLockCount() == 1);
    }
    first->Release();
    second->Release();
    // Releasing both interfaces of the single object frees its module lock.
    BOOST_TEST(module.GetLockCount() == 0);
    // The class object is revoked before the factory's last reference is released and before COM
    // is uninitialized.
    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
    factory->Release();
    CoUninitialize();
    SysFreeString(name);
}

BOOST_AUTO_TEST_CASE(a_registry_failure_reaches_the_log_escaped_and_bounded) {
    list_fixture f;
    // A CR LF pair, followed by a 1 << 20 = 1048576-byte run, giving 10 + 1048576 = 1048586 bytes
    // in all.
    const std::string failure = "a\r\nFORGED " + std::string(1 << 20, 'f');
    f.registry->failure = failure.c_str();
    BSTR name = bstr("news");
    LONG result = 7;
    BOOST_TEST(f.list->AddTicker(name, &result) == E_FAIL);
    // CR and LF are escaped as \r\n. The 10 bytes before the run plus 246 'f' make up the first
    // 256 bytes of the text, and a quoted suffix gives the full length of 1048586 bytes.
    BOOST_TEST(f.logger->texts(20) == (std::vector<std::string>{"AddTicker: a\\r\\nFORGED " + std::string(246, 'f') +
                                                                "\"...1048586 bytes\""}),
               boost::test_tools::per_element());
    SysFreeString(name);
}
