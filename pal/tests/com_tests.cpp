/*
 * Unit tests, written with Boost.Test, for the COM-style functions reached through pal/windows.h:
 * GUID text forms, BSTR allocation, VARIANT conversion and copying, SAFEARRAY bounds and
 * descriptor checks, the class-object table, per-thread initialisation and HRESULT message texts.
 * Helpers in the anonymous namespace widen and narrow strings, provide a reference-counted object
 * and its factory, and give a fixture that keeps COM initialised on the current thread for one
 * scope. The class-table and initialisation tests check the results without COM first, then
 * construct com_thread, because the answers depend on that order.
 */
#include <boost/test/unit_test.hpp>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pal/windows.h"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"

namespace {

// Widens byte by byte with no decoding, which suits the ASCII texts the tests pass.
std::wstring wide(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

// Class id used throughout; its brace text form appears literally in the GUID round-trip test.
const CLSID test_class = {0x1B2C3D4Eu, 0x5F60, 0x7182, {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x0A}};
// Interface id that counted_object answers besides IUnknown; the class-table test asks for it
// through CoCreateInstance.
const IID test_interface = {0x0A1B2C3Du, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// An object that answers IUnknown and the test interface, counting its references.
struct counted_object final : IUnknown {
    // Starts at one: that reference belongs to whoever called new.
    ULONG references = 1;
    // Points at the factory's flag, so the test can still see the destruction after the object is
    // gone.
    bool* destroyed;
    explicit counted_object(bool* destroyed) : destroyed(destroyed) {}
    // On success this hands out this with an added reference, which the caller then owns;
    // otherwise the out pointer is nulled.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == test_interface) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // The count is read into a local before delete this, because members must not be touched
    // afterwards; e.g. 1 becomes 0, the flag is set, the object is deleted and 0 is returned.
    ULONG Release() override {
        const ULONG left = --references;
        if (left == 0) {
            *destroyed = true;
            delete this;
        }
        return left;
    }
};

// A class factory making counted_objects; refuses aggregation.
struct test_factory : IClassFactory {
    // Starts at one for the test's own stack instance.
    ULONG references = 1;
    bool object_destroyed = false;
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Never deletes, since the factory lives on the test's stack; the count only lets the test see
    // whether the table kept or gave back its reference.
    ULONG Release() override { return --references; }
    // The out pointer is cleared first, so every failure leaves it null.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        counted_object* made = new counted_object(&object_destroyed);
        // QueryInterface adds the caller's reference and Release then drops the creation one: on
        // success 1 becomes 2 and then 1, held by the caller; on E_NOINTERFACE 1 becomes 0, so the
        // object is deleted and object_destroyed is set.
        const HRESULT result = made->QueryInterface(iid, object);
        made->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// COM on the test's thread for the fixture's life.
struct com_thread {
    // BOOST_REQUIRE stops the test case if initialisation fails, so nothing runs without an
    // apartment; the destructor pairs it with one CoUninitialize.
    com_thread() { BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    ~com_thread() { CoUninitialize(); }
};

// Casts each UTF-16 unit to char, so only ASCII compares meaningfully; the loop runs to
// SysStringLen, so embedded NULs are kept and a null BSTR gives "".
std::string text_of(BSTR text) {
    std::string result;
    for (UINT i = 0; i < SysStringLen(text); ++i) result += static_cast<char>(text[i]);
    return result;
}

}  // namespace

// The narrow pal functions and the wide functions must agree on every form, accepted or refused.
BOOST_AUTO_TEST_CASE(guid_string_forms_round_trip_and_bad_forms_are_refused) {
    const std::string form = "{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A}";
    BOOST_TEST(pal::guid_to_string(test_class) == form);
    // 38 characters of text plus the terminating NUL need 39 units.
    OLECHAR text[39];
    BOOST_TEST(StringFromGUID2(test_class, text, 39) == 39);
    BOOST_TEST((std::wstring(text) == wide(form.c_str())));
    // A buffer one unit short yields 0 rather than a truncated text.
    BOOST_TEST(StringFromGUID2(test_class, text, 38) == 0);

    struct read_case {
        const char* text;
        HRESULT expected;
    };
    // Lower-case hex is accepted; missing braces, trailing text, a short or non-hex digit, a
    // misplaced separator and empty text are all refused.
    const read_case cases[] = {
        {"{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A}", S_OK},
        {"{1b2c3d4e-5f60-7182-93a4-b5c6d7e8f90a}", S_OK},
        {"1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A", CO_E_CLASSSTRING},
        {"{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90A}x", CO_E_CLASSSTRING},
        {"{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90}", CO_E_CLASSSTRING},
        {"{1B2C3D4E-5F60-7182-93A4-B5C6D7E8F90G}", CO_E_CLASSSTRING},
        {"{1B2C3D4E+5F60-7182-93A4-B5C6D7E8F90A}", CO_E_CLASSSTRING},
        {"", CO_E_CLASSSTRING},
    };
    for (const read_case& c : cases) {
        BOOST_TEST_CONTEXT(c.text) {
            // Starts as IID_NULL so that a parse which wrote nothing would fail the comparison.
            CLSID read = IID_NULL;
            const std::wstring input = wide(c.text);
            BOOST_TEST(CLSIDFromString(input.c_str(), &read) == c.expected);
            if (c.expected == S_OK) BOOST_TEST((read == test_class));
            GUID narrow_read;
            // The narrow parser returns a bool that must be true exactly when the wide one gives
            // S_OK.
            BOOST_TEST(pal::guid_from_string(c.text, narrow_read) == (c.expected == S_OK));
        }
    }
    CLSID ignored;
    // A null text is an argument error, not CO_E_CLASSSTRING.
    BOOST_TEST(CLSIDFromString(nullptr, &ignored) == E_INVALIDARG);
    BOOST_TEST(pal::guid_to_string(IID_IDispatch) == "{00020400-0000-0000-C000-000000000046}");
}

// A null BSTR acts as an empty string: its length is 0, allocating from null gives null, and
// freeing it does nothing.
BOOST_AUTO_TEST_CASE(bstr_keeps_its_length_and_a_null_bstr_reads_as_empty) {
    BOOST_TEST(SysStringLen(nullptr) == 0u);
    BOOST_TEST(SysAllocString(nullptr) == nullptr);
    SysFreeString(nullptr);

    // Holds an embedded NUL at index 1 and a non-ASCII unit at index 3.
    const OLECHAR with_nul[] = {L'a', 0, L'b', 0x20AC};
    BSTR counted = SysAllocStringLen(with_nul, 4);
    BOOST_TEST(SysStringLen(counted) == 4u);
    BOOST_TEST(counted[1] == 0);
    BOOST_TEST(counted[3] == 0x20AC);
    BOOST_TEST(counted[4] == 0);  // a NUL after the text
    // SysAllocString stops at the first NUL, so only "a" is kept.
    BSTR cut = SysAllocString(with_nul);
    BOOST_TEST(SysStringLen(cut) == 1u);
    // A null source with a length gives that many zero units plus the terminator.
    BSTR zeroes = SysAllocStringLen(nullptr, 3);
    BOOST_TEST(SysStringLen(zeroes) == 3u);
    BOOST_TEST((zeroes[0] == 0 && zeroes[2] == 0 && zeroes[3] == 0));
    // Zero length from a real string gives a non-null empty BSTR, unlike the null one.
    BSTR empty = SysAllocStringLen(L"", 0);
    BOOST_TEST(empty != nullptr);
    BOOST_TEST(SysStringLen(empty) == 0u);
    for (BSTR text : {counted, cut, zeroes, empty}) SysFreeString(text);
}

// Table-driven; each case owns its source VARIANT, which is cleared after its checks.
BOOST_AUTO_TEST_CASE(variant_change_type_converts_the_cases_the_service_uses) {
    struct change_case {
        const char* name;
        VARIANT source;
        VARTYPE target;
        HRESULT expected;
        LONG number;       // for numeric targets
        const char* text;  // for VT_BSTR targets
    };
    auto of_long = [](LONG value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return v;
    };
    auto of_double = [](double value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        return v;
    };
    // The BSTR allocated here is freed when the case's source is cleared after its checks.
    auto of_text = [](const char* text) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        const std::wstring w = wide(text);
        v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        return v;
    };
    auto of_type = [](VARTYPE type) {
        VARIANT v;
        VariantInit(&v);
        v.vt = type;
        return v;
    };
    VARIANT short_value = of_type(VT_I2);
    short_value.iVal = -7;
    VARIANT bool_value = of_type(VT_BOOL);
    bool_value.boolVal = VARIANT_TRUE;
    // The VT_BYREF variant points here, so the conversion must read through the pointer to get 42.
    static LONG referenced = 42;
    VARIANT by_reference = of_type(VT_I4 | VT_BYREF);
    by_reference.plVal = &referenced;

    // Doubles round half to even (2.5 gives 2, 3.5 gives 4), VARIANT_TRUE becomes -1, 3e9 exceeds
    // the 2147483647 an int holds, surrounding spaces are skipped, and empty text is a mismatch
    // while VT_EMPTY gives 0 or "".
    std::vector<change_case> cases = {
        {"long to int", of_long(5), VT_INT, S_OK, 5, nullptr},
        {"short to long", short_value, VT_I4, S_OK, -7, nullptr},
        {"true to long", bool_value, VT_I4, S_OK, -1, nullptr},
        {"empty to long", of_type(VT_EMPTY), VT_I4, S_OK, 0, nullptr},
        {"2.5 rounds to even", of_double(2.5), VT_INT, S_OK, 2, nullptr},
        {"3.5 rounds to even", of_double(3.5), VT_INT, S_OK, 4, nullptr},
        {"too large for an int", of_double(3e9), VT_INT, DISP_E_OVERFLOW, 0, nullptr},
        {"text to int", of_text(" 12 "), VT_INT, S_OK, 12, nullptr},
        {"negative text to long", of_text("-3"), VT_I4, S_OK, -3, nullptr},
        {"words to int", of_text("twelve"), VT_INT, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"empty text to int", of_text(""), VT_INT, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"null to int", of_type(VT_NULL), VT_INT, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"null to text", of_type(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"long to text", of_long(-15), VT_BSTR, S_OK, 0, "-15"},
        {"empty to text", of_type(VT_EMPTY), VT_BSTR, S_OK, 0, ""},
        {"text to text", of_text("same"), VT_BSTR, S_OK, 0, "same"},
        {"referenced long to int", by_reference, VT_INT, S_OK, 42, nullptr},
        {"dispatch to text", of_type(VT_DISPATCH), VT_BSTR, DISP_E_TYPEMISMATCH, 0, nullptr},
    };
    for (change_case& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            VARIANT result;
            VariantInit(&result);
            BOOST_TEST(VariantChangeType(&result, &c.source, 0, c.target) == c.expected);
            if (c.expected == S_OK) {
                BOOST_TEST(result.vt == c.target);
                if (c.target == VT_BSTR) {
                    BOOST_TEST(text_of(result.bstrVal) == c.text);
                    // Converting BSTR to BSTR must allocate a new string, because result and
                    // source are both cleared below and a shared pointer would be freed twice.
                    if (c.source.vt == VT_BSTR)  // a copy
                        BOOST_TEST(static_cast<void*>(result.bstrVal) != static_cast<void*>(c.source.bstrVal));
                } else {
                    // VT_INT results are read through lVal too, relying on int and LONG sharing
                    // the union slot at the same size.
                    BOOST_TEST(result.lVal == c.number);
                }
            } else {
                // A failed conversion must leave the destination as VariantInit left it.
                BOOST_TEST(result.vt == VT_EMPTY);  // untouched on failure
            }
            VariantClear(&result);
            VariantClear(&c.source);
        }
    }
}

// The source and destination are the same VARIANT, so the text has to be read before it is
// replaced.
BOOST_AUTO_TEST_CASE(variant_change_type_in_place_replaces_the_value) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(L"77");
    BOOST_TEST(VariantChangeType(&value, &value, 0, VT_I4) == S_OK);
    BOOST_TEST(value.vt == VT_I4);
    BOOST_TEST(value.lVal == 77);
}

BOOST_AUTO_TEST_CASE(variant_copy_is_deep_and_clear_frees_what_it_owns) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG index = 1;
    BSTR text = SysAllocString(L"two");
    // SafeArrayPutElement stores its own copy of the BSTR, so freeing text right after leaves the
    // element intact.
    BOOST_TEST(SafeArrayPutElement(array, &index, text) == S_OK);
    SysFreeString(text);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_BSTR;
    source.parray = array;
    VARIANT copy;
    VariantInit(&copy);
    BOOST_TEST(VariantCopy(&copy, &source) == S_OK);
    // A deep copy gets its own descriptor and storage.
    BOOST_TEST(copy.parray != source.parray);
    // Clearing the source destroys the original array and its strings; reading "two" from the copy
    // afterwards proves the elements were duplicated.
    BOOST_TEST(VariantClear(&source) == S_OK);
    BSTR read = nullptr;
    // The element comes back as a fresh BSTR, freed below.
    BOOST_TEST(SafeArrayGetElement(copy.parray, &index, &read) == S_OK);
    BOOST_TEST(text_of(read) == "two");
    SysFreeString(read);
    BOOST_TEST(VariantClear(&copy) == S_OK);
    BOOST_TEST(copy.vt == VT_EMPTY);

    VARIANT unknown_type;
    VariantInit(&unknown_type);
    // An unrecognised type is reported rather than silently cleared.
    unknown_type.vt = 0x0FFF;
    BOOST_TEST(VariantClear(&unknown_type) == DISP_E_BADVARTYPE);
}

BOOST_AUTO_TEST_CASE(safearray_bounds_dimensions_and_elements) {
    // A vector of no elements: lower bound 0, upper bound -1.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_BSTR, 0, 0);
    BOOST_REQUIRE(empty != nullptr);
    LONG low = 9, high = 9;
    BOOST_TEST(SafeArrayGetLBound(empty, 1, &low) == S_OK);
    BOOST_TEST(SafeArrayGetUBound(empty, 1, &high) == S_OK);
    BOOST_TEST(low == 0);
    BOOST_TEST(high == -1);
    BOOST_TEST(SafeArrayGetDim(empty) == 1u);
    // Dimensions are numbered from 1, so both 0 and a number above the count are bad.
    BOOST_TEST(SafeArrayGetLBound(empty, 2, &low) == DISP_E_BADINDEX);
    BOOST_TEST(SafeArrayGetLBound(empty, 0, &low) == DISP_E_BADINDEX);
    BOOST_TEST(SafeArrayDestroy(empty) == S_OK);

    // Two dimensions of their own bounds.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};
    SAFEARRAY* grid = SafeArrayCreate(VT_VARIANT, 2, bounds);
    BOOST_REQUIRE(grid != nullptr);
    BOOST_TEST(SafeArrayGetDim(grid) == 2u);
    BOOST_TEST(SafeArrayGetUBound(grid, 1, &high) == S_OK);
    BOOST_TEST(high == 3);
    BOOST_TEST(SafeArrayGetLBound(grid, 2, &low) == S_OK);
    BOOST_TEST(low == -1);
    VARTYPE type = 0;
    BOOST_TEST(SafeArrayGetVartype(grid, &type) == S_OK);
    BOOST_TEST(type == VT_VARIANT);
    VARIANT cell;
    VariantInit(&cell);
    cell.vt = VT_BSTR;
    cell.bstrVal = SysAllocString(L"cell");
    // The last index of the first dimension and the last of the second.
    LONG at[2] = {3, 0};
    // The array of VARIANTs copies cell, so clearing cell next is allowed.
    BOOST_TEST(SafeArrayPutElement(grid, at, &cell) == S_OK);
    VariantClear(&cell);
    BOOST_TEST(SafeArrayGetElement(grid, at, &cell) == S_OK);
    BOOST_TEST(text_of(cell.bstrVal) == "cell");
    VariantClear(&cell);
    // 4 is past the upper bound 3; below, -2 is under the lower bound -1.
    LONG outside[2] = {4, 0};
    BOOST_TEST(SafeArrayGetElement(grid, outside, &cell) == DISP_E_BADINDEX);
    LONG below[2] = {1, -2};
    BOOST_TEST(SafeArrayGetElement(grid, below, &cell) == DISP_E_BADINDEX);

    // A locked array is not destroyed.
    void* data = nullptr;
    // Access takes a lock: Destroy refuses while it is held, and unlocking with no lock held is
    // E_UNEXPECTED.
    BOOST_TEST(SafeArrayAccessData(grid, &data) == S_OK);
    BOOST_TEST(data != nullptr);
    BOOST_TEST(SafeArrayDestroy(grid) == DISP_E_ARRAYISLOCKED);
    BOOST_TEST(SafeArrayUnaccessData(grid) == S_OK);
    BOOST_TEST(SafeArrayUnaccessData(grid) == E_UNEXPECTED);
    BOOST_TEST(SafeArrayDestroy(grid) == S_OK);

    BOOST_TEST(SafeArrayCreateVector(VT_R8, 0, 1) == nullptr);  // an element type not offered
    // An array of zero dimensions is refused.
    BOOST_TEST(SafeArrayCreate(VT_BSTR, 0, bounds) == nullptr);
    BOOST_TEST(SafeArrayGetDim(nullptr) == 0u);
    BOOST_TEST(SafeArrayDestroy(nullptr) == S_OK);
}

BOOST_AUTO_TEST_CASE(safearray_indices_stay_within_what_a_long_holds) {
    // The last index may be the largest a LONG holds, and no further.
    SAFEARRAY* last = SafeArrayCreateVector(VT_BSTR, 0x7FFFFFFF, 1);
    BOOST_REQUIRE(last != nullptr);
    LONG high = 0;
    BOOST_TEST(SafeArrayGetUBound(last, 1, &high) == S_OK);
    BOOST_TEST(high == 0x7FFFFFFF);
    LONG index = 0x7FFFFFFF;
    BSTR text = SysAllocString(L"last");
    BOOST_TEST(SafeArrayPutElement(last, &index, text) == S_OK);
    SysFreeString(text);
    text = nullptr;
    BOOST_TEST(SafeArrayGetElement(last, &index, &text) == S_OK);
    BOOST_TEST(SysStringLen(text) == 4u);
    SysFreeString(text);
    BOOST_TEST(SafeArrayDestroy(last) == S_OK);

    // Two elements would put the upper bound at 0x80000000, beyond a LONG.
    BOOST_TEST(SafeArrayCreateVector(VT_BSTR, 0x7FFFFFFF, 2) == nullptr);
    // The second dimension runs from 0x7FFFFFFE over 3 elements to 0x80000000, so the whole array
    // is refused although the first dimension fits.
    SAFEARRAYBOUND second_beyond[2] = {{1, 0}, {3, 0x7FFFFFFE}};
    BOOST_TEST(SafeArrayCreate(VT_I4, 2, second_beyond) == nullptr);
    // The lowest LONG as lower bound with 2 elements ends at -2147483647, which fits.
    SAFEARRAYBOUND from_the_lowest = {2, static_cast<LONG>(0x80000000u)};
    SAFEARRAY* lowest = SafeArrayCreate(VT_I4, 1, &from_the_lowest);
    BOOST_TEST(lowest != nullptr);
    SafeArrayDestroy(lowest);
}

// Each alter function breaks a valid descriptor after creation; every entry point below must
// reject it instead of reading outside the storage.
BOOST_AUTO_TEST_CASE(safearray_descriptors_altered_since_made_are_refused) {
    const struct {
        const char* name;
        void (*alter)(SAFEARRAY*);
    } cases[] = {
        {"more elements than the storage holds", [](SAFEARRAY* a) { a->rgsabound[0].cElements = 3; }},
        {"an upper bound beyond what a LONG holds", [](SAFEARRAY* a) { a->rgsabound[0].lLbound = 0x7FFFFFFF; }},
        {"another number of dimensions", [](SAFEARRAY* a) { a->cDims = 2; }},
    };
    for (const auto& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
            for (LONG i = 0; i < 2; ++i) {
                BSTR text = SysAllocString(L"held");
                SafeArrayPutElement(array, &i, text);
                SysFreeString(text);
            }
            c.alter(array);
            // The first index uses the altered lower bound, so it is in range by the descriptor's
            // own numbers; the second is read only when cDims was changed to 2.
            LONG indices[2] = {array->rgsabound[0].lLbound, 0};
            void* data = nullptr;
            BOOST_TEST(SafeArrayAccessData(array, &data) == E_INVALIDARG);
            // A refused access must not leave a lock behind.
            BOOST_TEST(array->cLocks == 0u);
            LONG bound = 0;
            BOOST_TEST(SafeArrayGetLBound(array, 1, &bound) == E_INVALIDARG);
            BOOST_TEST(SafeArrayGetUBound(array, 1, &bound) == E_INVALIDARG);
            BSTR read = nullptr;
            BOOST_TEST(SafeArrayGetElement(array, indices, &read) == DISP_E_BADINDEX);
            BOOST_TEST(read == nullptr);
            BSTR put = SysAllocString(L"put");
            BOOST_TEST(SafeArrayPutElement(array, indices, put) == DISP_E_BADINDEX);
            SysFreeString(put);
            SAFEARRAY* copy = nullptr;
            BOOST_TEST(SafeArrayCopy(array, &copy) == E_INVALIDARG);
            BOOST_TEST(copy == nullptr);
            // Not VariantInit'd: only vt and parray are set, which is all VariantCopy reads from a
            // source.
            VARIANT source, destination;
            source.vt = VT_ARRAY | VT_BSTR;
            source.parray = array;
            destination.vt = VT_BSTR;
            destination.bstrVal = SysAllocString(L"kept");
            // The failed copy must leave the destination's old value, which is why it is still
            // cleared afterwards.
            BOOST_TEST(VariantCopy(&destination, &source) == E_INVALIDARG);
            BOOST_TEST(destination.vt == VT_BSTR);
            BOOST_TEST(SysStringLen(destination.bstrVal) == 4u);
            VariantClear(&destination);
            // Destroyed whole, the two texts with it.
            BOOST_TEST(SafeArrayDestroy(array) == S_OK);
        }
    }
}

BOOST_AUTO_TEST_CASE(class_table_gives_the_windows_results) {
    // A class entered for local servers is published in the object folder, and one the table
    // lacks is looked for in the registry: both private to the test.
    private_object_folder objects;
    private_registry_folder registry;
    test_factory factory;
    // Preset to a non-null value so the test sees that a failing call writes null.
    void* object = reinterpret_cast<void*>(1);
    DWORD cookie = 0;
    // Before COM is initialised on the thread.
    BOOST_TEST(CoGetClassObject(test_class, CLSCTX_ALL, nullptr, IID_IClassFactory, &object) == CO_E_NOTINITIALIZED);
    BOOST_TEST(object == nullptr);
    BOOST_TEST(CoCreateInstance(test_class, nullptr, CLSCTX_ALL, IID_IUnknown, &object) == CO_E_NOTINITIALIZED);
    BOOST_TEST(CoRegisterClassObject(test_class, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) ==
               CO_E_NOTINITIALIZED);

    com_thread com;
    // Now initialised, but the class is in neither the table nor the private registry.
    BOOST_TEST(CoGetClassObject(test_class, CLSCTX_ALL, nullptr, IID_IClassFactory, &object) == REGDB_E_CLASSNOTREG);
    BOOST_TEST(CoCreateInstance(test_class, nullptr, CLSCTX_ALL, IID_IUnknown, &object) == REGDB_E_CLASSNOTREG);

    BOOST_TEST(CoRegisterClassObject(test_class, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK);
    // The table's reference plus the test's own: 1 + 1 = 2.
    BOOST_TEST(factory.references == 2u);  // the table holds one

    // Goes through the factory's CreateInstance; the caller's single reference is released next,
    // destroying the object.
    BOOST_TEST(CoCreateInstance(test_class, nullptr, CLSCTX_ALL, test_interface, &object) == S_OK);
    BOOST_REQUIRE(object != nullptr);
    static_cast<IUnknown*>(object)->Release();
    BOOST_TEST(factory.object_destroyed);
    // The counted object does not answer IDispatch, so it is deleted inside CreateInstance and
    // object is nulled.
    BOOST_TEST(CoCreateInstance(test_class, nullptr, CLSCTX_ALL, IID_IDispatch, &object) == E_NOINTERFACE);
    BOOST_TEST(object == nullptr);
    // Passing an outer object asks for aggregation, which the factory refuses.
    BOOST_TEST(CoCreateInstance(test_class, &factory, CLSCTX_ALL, IID_IUnknown, &object) == CLASS_E_NOAGGREGATION);
    BOOST_TEST(CoGetClassObject(test_class, CLSCTX_ALL, nullptr, IID_IDispatch, &object) == E_NOINTERFACE);
    BOOST_TEST(factory.references == 2u);  // every temporary reference given back

    // Another thread shares the table but needs COM of its own.
    HRESULT other_thread = S_OK;
    // A new thread has not initialised COM, so even a registered class gives CO_E_NOTINITIALIZED;
    // join runs before other_thread is read.
    std::thread([&] {
        void* ignored = nullptr;
        other_thread = CoGetClassObject(test_class, CLSCTX_ALL, nullptr, IID_IClassFactory, &ignored);
    }).join();
    BOOST_TEST(other_thread == CO_E_NOTINITIALIZED);

    // Revoking gives back the table's reference, so 2 becomes 1, and the cookie cannot be revoked
    // twice.
    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
    BOOST_TEST(factory.references == 1u);
    BOOST_TEST(CoRevokeClassObject(cookie) == CO_E_OBJNOTREG);
    BOOST_TEST(CoGetClassObject(test_class, CLSCTX_ALL, nullptr, IID_IClassFactory, &object) == REGDB_E_CLASSNOTREG);
}

BOOST_AUTO_TEST_CASE(com_initialisation_counts_per_thread_and_keeps_its_model) {
    BOOST_TEST(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK);
    // A second initialisation with the same model gives S_FALSE and must be balanced too, hence
    // two CoUninitialize calls below.
    BOOST_TEST(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_FALSE);
    BOOST_TEST(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE);
    // The reserved argument must be null.
    BOOST_TEST(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_APARTMENTTHREADED) == E_INVALIDARG);
    CoUninitialize();
    CoUninitialize();
    void* object = nullptr;
    // After both uninitialisations the thread is back to having no COM.
    BOOST_TEST(CoGetClassObject(test_class, CLSCTX_ALL, nullptr, IID_IClassFactory, &object) == CO_E_NOTINITIALIZED);
    BOOST_TEST(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                                    nullptr, EOAC_NONE, nullptr) == CO_E_NOTINITIALIZED);
    com_thread com;
    // The first call after initialisation succeeds and a second is refused.
    BOOST_TEST(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                                    nullptr, EOAC_NONE, nullptr) == S_OK);
    BOOST_TEST(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                                    nullptr, EOAC_NONE, nullptr) == RPC_E_TOO_LATE);
}

BOOST_AUTO_TEST_CASE(hresults_have_their_texts) {
    struct text_case {
        HRESULT code;
        const char* text;
    };
    const text_case cases[] = {
        {E_FAIL, "Unspecified error\r\n"},
        {E_NOINTERFACE, "No such interface supported\r\n"},
        {E_INVALIDARG, "The parameter is incorrect.\r\n"},
        {REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
        {CO_E_NOTINITIALIZED, "CoInitialize has not been called.\r\n"},
        {DISP_E_MEMBERNOTFOUND, "Member not found.\r\n"},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters.\r\n"},
        {DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)\r\n"},
    };
    for (const text_case& c : cases) {
        // The code is shown in hex in failure messages.
        BOOST_TEST_CONTEXT(std::hex << c.code) {
            char buffer[512];
            // FormatMessageA returns the characters written without the NUL, and the expected
            // texts end in CRLF.
            const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                                static_cast<DWORD>(c.code), 0, buffer, sizeof buffer, nullptr);
            BOOST_TEST(std::string(buffer, length) == c.text);
        }
    }
    // Win32 error 5 maps to E_ACCESSDENIED and 0 maps to S_OK.
    BOOST_TEST(HRESULT_FROM_WIN32(5u) == E_ACCESSDENIED);
    BOOST_TEST(HRESULT_FROM_WIN32(0u) == S_OK);
    BOOST_TEST(FAILED(E_FAIL));
    // S_FALSE counts as success even though it is not S_OK.
    BOOST_TEST(SUCCEEDED(S_FALSE));
}
