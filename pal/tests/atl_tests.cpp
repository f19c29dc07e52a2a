/*
 * Tests the ATL layer in pal/atl.h with a dual IGreeter interface described by a static table, and
 * an object built from CComObjectRootEx and IDispatchImpl. That object is published by two
 * coclasses, one with a plain class factory and one with a singleton factory. Most tests run in
 * the com_and_module fixture, which opens an apartment and a CAtlModule. They check QueryInterface
 * against the COM map, the module's lock count as objects and factories come and go, and
 * late-bound Invoke driven by the table. The shared live_greeters counter shows whether every
 * object was destroyed, so each test must release all it made.
 */
#include <boost/test/unit_test.hpp>

#include <string>

#include "pal/atl.h"
#include "pal/windows.h"
#include "support/private_object_folder.h"

namespace {

const IID IID_IGreeter = {0x5E6F7081u, 0x92A3, 0xB4C5, {0xD6, 0xE7, 0xF8, 0x09, 0x1A, 0x2B, 0x3C, 0x4D}};
const CLSID CLSID_Greeter = {0x6F708192u, 0xA3B4, 0xC5D6, {0xE7, 0xF8, 0x09, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
const CLSID CLSID_SingleGreeter = {0x708192A3u, 0xB4C5, 0xD6E7, {0xF8, 0x09, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};

struct IGreeter : IDispatch {
    virtual HRESULT Greet(BSTR name, BSTR* result) = 0;
    virtual HRESULT Count(LONG* result) = 0;

protected:
    // A protected destructor keeps code from deleting an IGreeter through the interface pointer,
    // so objects end only through Release.
    ~IGreeter() = default;
};

}  // namespace

PAL_DECLARE_INTERFACE_ID(IGreeter, IID_IGreeter)

namespace {

const pal::interface_description& greeter_table() {
    // A function-local static, so the table is built once on first use. The ids 1 and 2 are the
    // DISPIDs that Invoke answers to, and the last test calls Count by id 2. The parameter flagged
    // true is the one that test reads back from Invoke's result VARIANT.
    static const pal::interface_description table = {
        "IGreeter",
        IID_IGreeter,
        nullptr,
        "IGreeter Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
        {pal::bind_method<&IGreeter::Greet>(1, "Greet", "method Greet", {{"name", VT_BSTR}, {"result", VT_BSTR, true}}),
         pal::bind_method<&IGreeter::Count>(2, "Count", "method Count", {{"result", VT_I4, true}})}};
    return table;
}

// Raised by each greeter_base constructor and lowered by its destructor, and shared by all tests.
// A test that ends with zero has destroyed every object it made.
int live_greeters = 0;

class greeter_base : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<IGreeter, &greeter_table> {
public:
    greeter_base() { ++live_greeters; }
    ~greeter_base() { --live_greeters; }
    // SysStringLen gives the length, so the name is copied by its stored length rather than up to
    // a NUL. For example, "you" gives "hello you", and each call raises the count that Count
    // reports.
    HRESULT Greet(BSTR name, BSTR* result) override {
        std::wstring text = L"hello ";
        text.append(name, SysStringLen(name));
        *result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        ++greetings_;
        return S_OK;
    }
    // Reports how many times Greet ran on this object; after one Greet the last test expects 1.
    HRESULT Count(LONG* result) override {
        *result = greetings_;
        return S_OK;
    }

    // Only IGreeter and IDispatch are listed, and IUnknown is answered from the map too. Any other
    // IID, such as IClassFactory in the first test, gets E_NOINTERFACE.
    BEGIN_COM_MAP(greeter_base)
    COM_INTERFACE_ENTRY(IGreeter)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

private:
    LONG greetings_ = 0;
};

// With no factory macro, make_class_object gives a factory that builds a new object on every
// CreateInstance, as the plain-factory test checks.
class greeter : public greeter_base, public CComCoClass<greeter, &CLSID_Greeter> {};

class single_greeter : public greeter_base, public CComCoClass<single_greeter, &CLSID_SingleGreeter> {
public:
    // The singleton factory hands out one shared object and keeps its own reference to it.
    DECLARE_CLASSFACTORY_SINGLETON(single_greeter)
};

// A class published as a local server puts its socket in the object folder: a private one.
struct com_and_module {
    private_object_folder objects{"pal-atl-objects"};
    CAtlModule module;
    // Members are built before this body runs, so the folder and module exist before
    // CoInitializeEx. The destructor's CoUninitialize runs before they are destroyed.
    com_and_module() { BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    ~com_and_module() { CoUninitialize(); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_com_object_answers_its_map_and_locks_the_module_while_it_lives, com_and_module) {
    CComObject<greeter>* object = nullptr;
    // CreateInstance leaves the object with a reference count of zero, so the AddRef below is what
    // makes the later Release end it.
    BOOST_TEST(CComObject<greeter>::CreateInstance(&object) == S_OK);
    object->AddRef();
    BOOST_TEST(module.GetLockCount() == 1);
    struct query_case {
        const IID* iid;
        HRESULT expected;
    };
    const query_case cases[] = {
        {&IID_IUnknown, S_OK}, {&IID_IDispatch, S_OK}, {&IID_IGreeter, S_OK}, {&IID_IClassFactory, E_NOINTERFACE}};
    for (const query_case& c : cases) {
        BOOST_TEST_CONTEXT(pal::guid_to_string(*c.iid)) {
            // Starting from a non-null value proves that a refused query writes null, not just
            // leaves the pointer alone.
            void* answer = reinterpret_cast<void*>(1);
            BOOST_TEST(object->QueryInterface(*c.iid, &answer) == c.expected);
            BOOST_TEST((answer == nullptr) == (c.expected != S_OK));
            if (answer != nullptr) static_cast<IUnknown*>(answer)->Release();
        }
    }
    // Release returning 0 means the object was destroyed, which also drops the module lock back to
    // 0.
    BOOST_TEST(object->Release() == 0u);
    BOOST_TEST(module.GetLockCount() == 0);
    BOOST_TEST(live_greeters == 0);
}

// The older class library's module is the process's module while it lives and counts the locks
// of the objects made meanwhile, as a CAtlModule does.
BOOST_AUTO_TEST_CASE(a_com_module_is_the_current_module_and_counts_locks) {
    // No fixture here, because the test builds its own CComModule, which must register itself as
    // _pAtlModule for its lifetime and clear it on destruction.
    BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        CComModule module;
        BOOST_TEST(_pAtlModule == &module);
        CComObject<greeter>* object = nullptr;
        BOOST_REQUIRE(CComObject<greeter>::CreateInstance(&object) == S_OK);
        object->AddRef();
        BOOST_TEST(module.GetLockCount() == 1);
        object->Release();
        BOOST_TEST(module.GetLockCount() == 0);
    }
    BOOST_TEST(_pAtlModule == nullptr);
    CoUninitialize();
}

BOOST_FIXTURE_TEST_CASE(a_singleton_factory_gives_one_object_and_locks_while_a_client_holds_it, com_and_module) {
    IClassFactory* factory = nullptr;
    BOOST_REQUIRE(pal::atl::make_class_object<single_greeter>(&factory) == S_OK);
    DWORD cookie = 0;
    BOOST_REQUIRE(
        CoRegisterClassObject(CLSID_SingleGreeter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK);
    BOOST_TEST(module.GetLockCount() == 0);  // the factory itself keeps nothing running

    IGreeter* first = nullptr;
    IGreeter* second = nullptr;
    // The first creation makes the single object, and that object alone holds the one module lock.
    BOOST_TEST(CoCreateInstance(CLSID_SingleGreeter, nullptr, CLSCTX_ALL, IID_IGreeter,
                                reinterpret_cast<void**>(&first)) == S_OK);
    BOOST_TEST(module.GetLockCount() == 1);
    BOOST_TEST(CoCreateInstance(CLSID_SingleGreeter, nullptr, CLSCTX_ALL, IID_IGreeter,
                                reinterpret_cast<void**>(&second)) == S_OK);
    // Both clients get the same object, so the lock count stays at 1 rather than 2.
    BOOST_TEST(first == second);
    BOOST_TEST(module.GetLockCount() == 1);
    void* refused = reinterpret_cast<void*>(1);
    // Passing an outer unknown asks for aggregation, which is refused with the out pointer set to
    // null.
    BOOST_TEST(factory->CreateInstance(first, IID_IGreeter, &refused) == CLASS_E_NOAGGREGATION);
    BOOST_TEST(refused == nullptr);
    first->Release();
    BOOST_TEST(module.GetLockCount() == 1);
    second->Release();
    BOOST_TEST(module.GetLockCount() == 0);  // only the factory's reference is left
    // The object outlives its clients because the factory still holds a reference; revoking and
    // releasing the factory ends it.
    BOOST_TEST(live_greeters == 1);

    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
    factory->Release();
    BOOST_TEST(live_greeters == 0);
}

BOOST_FIXTURE_TEST_CASE(a_plain_factory_makes_a_new_object_each_time_and_lock_server_counts, com_and_module) {
    IClassFactory* factory = nullptr;
    BOOST_REQUIRE(pal::atl::make_class_object<greeter>(&factory) == S_OK);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    BOOST_TEST(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)) == S_OK);
    BOOST_TEST(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)) == S_OK);
    BOOST_TEST(first != second);
    // Each live object holds one lock, so two distinct objects give 2.
    BOOST_TEST(module.GetLockCount() == 2);
    void* none = reinterpret_cast<void*>(1);
    // The factory builds an object first, then the query fails, and the object is destroyed again.
    // The live count below stays at 2.
    BOOST_TEST(factory->CreateInstance(nullptr, IID_IClassFactory, &none) == E_NOINTERFACE);
    BOOST_TEST(none == nullptr);
    BOOST_TEST(live_greeters == 2);  // the refused one is gone
    first->Release();
    second->Release();
    // LockServer changes the module's lock count directly, with no object involved.
    BOOST_TEST(factory->LockServer(TRUE) == S_OK);
    BOOST_TEST(module.GetLockCount() == 1);
    BOOST_TEST(factory->LockServer(FALSE) == S_OK);
    BOOST_TEST(module.GetLockCount() == 0);
    factory->Release();
}

BOOST_FIXTURE_TEST_CASE(dispatch_impl_answers_late_bound_calls_from_the_table, com_and_module) {
    CComObject<greeter>* object = nullptr;
    BOOST_REQUIRE(CComObject<greeter>::CreateInstance(&object) == S_OK);
    object->AddRef();
    IDispatch* dispatch = nullptr;
    BOOST_REQUIRE(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) == S_OK);
    // Starts at 9 to prove the call writes 0: the table gives no type information.
    UINT count = 9;
    BOOST_TEST(dispatch->GetTypeInfoCount(&count) == S_OK);
    BOOST_TEST(count == 0u);
    // The lower-case "greet" still finds Greet, so the lookup ignores case. The name is a mutable
    // buffer because LPOLESTR is non-const.
    std::wstring name = L"greet";
    LPOLESTR names[] = {&name[0]};
    DISPID id = 0;
    BOOST_TEST(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id) == S_OK);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(L"you");
    // One positional argument and no named ones; the result comes back through the result VARIANT,
    // not an out argument.
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    BOOST_TEST(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr) == S_OK);
    BOOST_TEST(result.vt == VT_BSTR);
    BOOST_TEST((std::wstring(result.bstrVal, SysStringLen(result.bstrVal)) == L"hello you"));
    VariantClear(&result);
    VariantClear(&argument);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Calls Count by its table id with no arguments. It yields 1, the one Greet made before it.
    BOOST_TEST(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr) == S_OK);
    BOOST_TEST(result.lVal == 1);
    dispatch->Release();
    object->Release();
    BOOST_TEST(live_greeters == 0);
}
