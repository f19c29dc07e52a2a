/*
 * Tests the layer's IDispatch support, which is built from an interface description table, and its
 * registry helpers for registration scripts and type libraries. sample implements ISample by
 * forwarding GetIDsOfNames and Invoke to pal::dispatch_ids_of_names and pal::dispatch_invoke with
 * sample_table. Those helpers turn DISPIDs, names and VARIANT arguments into calls on its virtual
 * methods, which only record what reached them. The registry tests run inside a
 * private_registry_folder and take a snapshot of every key and value file first. They compare it
 * again after unregistering, so any leftover or missing entry fails the test.
 */
#include <boost/test/unit_test.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pal/registrar.h"
#include "pal/windows.h"
#include "support/private_registry_folder.h"

namespace {

// The interface id used by the table, by the type library registration and by the riid check in
// GetIDsOfNames; the type library test expects its registry form in braces.
const IID IID_ISample = {0x3C4D5E6Fu, 0x7081, 0x92A3, {0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A, 0x2B}};

// Its methods follow IDispatch's seven entries, so they take slots 7 to 10, as the first test
// checks; the protected destructor keeps callers from deleting through the interface.
struct ISample : IDispatch {
    virtual HRESULT Join(BSTR text, INT count, LONG* result) = 0;
    virtual HRESULT Echo(BSTR text, BSTR* result) = 0;
    virtual HRESULT Take(VARIANT value) = 0;
    virtual HRESULT Nothing() = 0;

protected:
    ~ISample() = default;
};

// Built once on the first call and shared by every sample. Each bind_method row gives the DISPID,
// name, help text and parameters; a third field of true marks the out parameter that becomes the
// call's result.
const pal::interface_description& sample_table() {
    static const pal::interface_description table = {
        "ISample",
        IID_ISample,
        nullptr,
        "ISample Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            pal::bind_method<&ISample::Join>(1, "Join", "method Join",
                                             {{"text", VT_BSTR}, {"count", VT_INT}, {"result", VT_I4, true}}),
            pal::bind_method<&ISample::Echo>(2, "Echo", "method Echo", {{"text", VT_BSTR}, {"result", VT_BSTR, true}}),
            pal::bind_method<&ISample::Take>(3, "Take", "method Take", {{"value", VT_VARIANT}}),
            pal::bind_method<&ISample::Nothing>(4, "Nothing", "method Nothing", {}),
        }};
    return table;
}

// Copies each 16-bit unit into one char, which keeps ASCII text as it is; SysStringLen of a null
// BSTR is 0, so null gives an empty string.
std::string narrow(BSTR text) {
    std::string result;
    for (UINT i = 0; i < SysStringLen(text); ++i) result += static_cast<char>(text[i]);
    return result;
}

// Records what reached it; dispatches through the table.
struct sample final : ISample {
    // One entry per method call, in the exact form the invoke cases compare against.
    std::vector<std::string> calls;
    bool echo_saw_null = false;
    VARTYPE taken = VT_EMPTY;

    // No other interface is given out; AddRef and Release return 1 without counting, since each
    // sample lives on the stack.
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return pal::dispatch_ids_of_names(sample_table(), iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argument_error) override {
        // The table decides which virtual method the DISPID reaches and converts the arguments to
        // its parameter types; the LCID and EXCEPINFO are not passed on.
        return pal::dispatch_invoke(sample_table(), this, id, iid, flags, params, result, argument_error);
    }
    // The result is the text's length times count: "ab" with 3 gives 6.
    HRESULT Join(BSTR text, INT count, LONG* result) override {
        calls.push_back("Join(" + narrow(text) + "|" + std::to_string(count) + ")");
        *result = static_cast<LONG>(SysStringLen(text)) * count;
        return S_OK;
    }
    HRESULT Echo(BSTR text, BSTR* result) override {
        // The flag is set before narrow runs, so a null BSTR is recorded as null and not as an
        // empty text.
        echo_saw_null = text == nullptr;
        calls.push_back("Echo(" + narrow(text) + ")");
        *result = SysAllocStringLen(text, SysStringLen(text));
        return S_OK;
    }
    HRESULT Take(VARIANT value) override {
        // Only the type is kept; the VARIANT is not cleared here, so what it holds stays with the
        // caller.
        taken = value.vt;
        calls.push_back("Take");
        return S_OK;
    }
    HRESULT Nothing() override {
        calls.push_back("Nothing");
        return S_OK;
    }
};

// A null text gives a VT_BSTR holding a null BSTR; otherwise the VARIANT owns a new BSTR that
// VariantClear frees.
VARIANT text_argument(const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text ? SysAllocString(text) : nullptr;
    return v;
}

VARIANT long_argument(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Every key and value file below the registry folder, with its contents.
std::map<std::string, std::string> registry_snapshot() {
    std::map<std::string, std::string> files;
    HKEY seeded = nullptr;  // the registry folder is made on first use
    BOOST_REQUIRE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &seeded) == 0);
    RegCloseKey(seeded);
    const std::string root = pal::registry_folder();
    // Keys are folders and values are files. Paths are taken relative to the root, and each key is
    // marked <key>, so an added or removed empty key also changes the map.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string().substr(root.size());
        if (entry.is_directory()) {
            files[path] = "<key>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            files[path].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// Returns <no key> or <no value> as markers, a DWORD as "dword N", and any other type as its bytes
// with one trailing NUL removed. A nullptr or "" value name both read the default value, and a
// value over 512 bytes fails the query and reads as <no value>.
std::string read_text(HKEY root, const std::string& key, const char* value) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != 0) return "<no key>";
    char buffer[512];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG error = RegQueryValueExA(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    if (error != 0) return "<no value>";
    if (type == REG_DWORD) return "dword " + std::to_string(*reinterpret_cast<DWORD*>(buffer));
    // A string value abc stored with its NUL has size 4 and comes back as abc.
    return std::string(buffer, size > 0 && buffer[size - 1] == '\0' ? size - 1 : size);
}

void make_key(HKEY root, const char* path) {
    HKEY made = nullptr;
    // REQUIRE ends the test at once if the key cannot be made, since the later checks assume it
    // exists.
    BOOST_REQUIRE(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr) == 0);
    RegCloseKey(made);
}

}  // namespace

// Slots start at 7, after IUnknown's three and IDispatch's four entries, so the four methods take
// 7 to 10 and the table size is 11. VT_INT becomes VT_I4 in the member signature and an out
// parameter gains VT_BYREF. in_count leaves the out parameter out, so Join has 2.
BOOST_AUTO_TEST_CASE(method_rows_know_their_members_slot_and_signature) {
    const pal::interface_description& table = sample_table();
    const int slots[] = {7, 8, 9, 10};
    for (std::size_t i = 0; i < table.methods.size(); ++i)
        BOOST_TEST(table.methods[i].vtable_slot == slots[i], table.methods[i].name);
    BOOST_TEST(table.vtable_size() == 11u);
    const std::vector<VARTYPE> join = {VT_BSTR, VT_I4, VT_I4 | VT_BYREF};
    BOOST_TEST(table.methods[0].member_signature == join);
    const std::vector<VARTYPE> echo = {VT_BSTR, VT_BSTR | VT_BYREF};
    BOOST_TEST(table.methods[1].member_signature == echo);
    BOOST_TEST(table.methods[2].member_signature == std::vector<VARTYPE>{VT_VARIANT});
    BOOST_TEST(table.methods[3].member_signature.empty());
    BOOST_TEST(table.methods[0].in_count() == 2u);
}

// Each case builds its DISPPARAMS on a fresh sample, so calls holds at most the one call that got
// through.
BOOST_AUTO_TEST_CASE(invoke_converts_arguments_and_refuses_what_does_not_fit) {
    struct invoke_case {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> arguments;  // last argument first, as in DISPPARAMS
        UINT named;
        HRESULT expected;
        UINT argument_error;  // checked when DISP_E_TYPEMISMATCH
        const char* call;     // the call that reached the object, or "" for none
        LONG long_result;     // checked for Join
    };
    // A VT_DISPATCH argument whose pointer is never set; the loop at the end leaves it out of
    // VariantClear, which would release through that pointer.
    VARIANT dispatch_argument;
    VariantInit(&dispatch_argument);
    dispatch_argument.vt = VT_DISPATCH;
    // Arguments are listed last first, so {3, "ab"} calls Join("ab", 3), which gives 6. Text "2"
    // converts to a count of 2 with "abc", giving 6, and 42 converts to the text "42", giving 2
    // times 1. argument_error indexes that reversed list: 0 for a bad count, 1 for a bad text.
    // Join needs two inputs and Nothing none, and a property put on a method is no member.
    std::vector<invoke_case> cases = {
        {"join", 1, DISPATCH_METHOD, {long_argument(3), text_argument(L"ab")}, 0, S_OK, 0, "Join(ab|3)", 6},
        {"count given as text",
         1,
         DISPATCH_METHOD,
         {text_argument(L"2"), text_argument(L"abc")},
         0,
         S_OK,
         0,
         "Join(abc|2)",
         6},
        {"text given as a number",
         1,
         DISPATCH_METHOD,
         {long_argument(1), long_argument(42)},
         0,
         S_OK,
         0,
         "Join(42|1)",
         2},
        {"count that is no number",
         1,
         DISPATCH_METHOD,
         {text_argument(L"x"), text_argument(L"ab")},
         0,
         DISP_E_TYPEMISMATCH,
         0,
         "",
         0},
        {"text that is an object",
         1,
         DISPATCH_METHOD,
         {long_argument(1), dispatch_argument},
         0,
         DISP_E_TYPEMISMATCH,
         1,
         "",
         0},
        {"one argument short", 1, DISPATCH_METHOD, {text_argument(L"ab")}, 0, DISP_E_BADPARAMCOUNT, 0, "", 0},
        {"one argument over", 4, DISPATCH_METHOD, {long_argument(1)}, 0, DISP_E_BADPARAMCOUNT, 0, "", 0},
        {"named arguments", 2, DISPATCH_METHOD, {text_argument(L"a")}, 1, DISP_E_NONAMEDARGS, 0, "", 0},
        {"no such member", 99, DISPATCH_METHOD, {}, 0, DISP_E_MEMBERNOTFOUND, 0, "", 0},
        {"a property put", 4, DISPATCH_PROPERTYPUT, {}, 0, DISP_E_MEMBERNOTFOUND, 0, "", 0},
        {"no arguments, no result", 4, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, 0, S_OK, 0, "Nothing", 0},
    };
    for (invoke_case& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            sample object;
            DISPID named_id = 0;
            // When c.named is set, one DISPID is passed as a named argument, and the table refuses
            // it.
            DISPPARAMS params = {c.arguments.data(), c.named ? &named_id : nullptr,
                                 static_cast<UINT>(c.arguments.size()), c.named};
            VARIANT result;
            VariantInit(&result);
            // 777 is a sentinel showing whether Invoke wrote argument_error at all.
            UINT argument_error = 777;
            BOOST_TEST(object.Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, nullptr, &argument_error) ==
                       c.expected);
            if (c.expected == DISP_E_TYPEMISMATCH) BOOST_TEST(argument_error == c.argument_error);
            // An empty call text means the method must not have run.
            BOOST_TEST(object.calls.size() == (*c.call ? 1u : 0u));
            if (*c.call && !object.calls.empty()) BOOST_TEST(object.calls[0] == c.call);
            // Only a successful Join gives a result; each failure, and the resultless Nothing,
            // leave the result VT_EMPTY.
            if (c.id == 1 && c.expected == S_OK) {
                BOOST_TEST(result.vt == VT_I4);
                BOOST_TEST(result.lVal == c.long_result);
            } else {
                BOOST_TEST(result.vt == VT_EMPTY);
            }
            VariantClear(&result);
            // The arguments own their BSTRs, so each one is cleared after its case.
            for (VARIANT& argument : c.arguments)
                if (argument.vt != VT_DISPATCH) VariantClear(&argument);
        }
    }
}

// A VT_BSTR argument holding null reaches Echo's BSTR parameter as null, not as an empty text, and
// the copy comes back as a VT_BSTR result.
BOOST_AUTO_TEST_CASE(invoke_passes_a_null_bstr_as_null_and_gives_the_result_or_frees_it) {
    sample object;
    VARIANT argument = text_argument(nullptr);
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    BOOST_TEST(object.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr) == S_OK);
    BOOST_TEST(object.echo_saw_null);
    BOOST_TEST(result.vt == VT_BSTR);
    VariantClear(&result);

    // Without a place for the result, the result is freed (the leak check would see it).
    VARIANT text = text_argument(L"kept");
    params.rgvarg = &text;
    BOOST_TEST(object.Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr) == S_OK);
    VariantClear(&text);

    // A VARIANT parameter gets the argument as it is, also behind a reference.
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_BSTR;
    // A one-element BSTR array is wrapped in a VT_BYREF|VT_VARIANT reference that points at the
    // array's VARIANT.
    array.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &array;
    params.rgvarg = &reference;
    BOOST_TEST(object.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr) == S_OK);
    // taken shows the inner VARIANT's type, so the reference was followed rather than passed on as
    // VT_BYREF.
    BOOST_TEST(object.taken == (VT_ARRAY | VT_BSTR));
    // Only the array owns data; the reference VARIANT just points at it and needs no clearing.
    VariantClear(&array);
}

// Names match without regard to case. A name after the method is one of its parameters and gets
// that parameter's position, so COUNT, Join's second parameter, gets 1. An unknown name fails the
// call with DISPID_UNKNOWN in its slot, and any riid other than IID_NULL is refused.
BOOST_AUTO_TEST_CASE(ids_of_names_ignore_case_and_name_parameters_by_position) {
    sample object;
    std::wstring method = L"jOiN", first = L"COUNT", unknown = L"colour";
    LPOLESTR names[] = {&method[0], &first[0], &unknown[0]};
    DISPID ids[3] = {0, 0, 0};
    BOOST_TEST(object.GetIDsOfNames(IID_NULL, names, 2, 0, ids) == S_OK);
    BOOST_TEST(ids[0] == 1);
    BOOST_TEST(ids[1] == 1);
    BOOST_TEST(object.GetIDsOfNames(IID_NULL, names, 3, 0, ids) == DISP_E_UNKNOWNNAME);
    BOOST_TEST(ids[2] == DISPID_UNKNOWN);
    LPOLESTR missing[] = {&unknown[0]};
    BOOST_TEST(object.GetIDsOfNames(IID_NULL, missing, 1, 0, ids) == DISP_E_UNKNOWNNAME);
    BOOST_TEST(ids[0] == DISPID_UNKNOWN);
    BOOST_TEST(object.GetIDsOfNames(IID_ISample, names, 1, 0, ids) == DISP_E_UNKNOWNINTERFACE);
}

// The keys made before the snapshot stand for what already exists; unregistration must bring the
// registry back to exactly this state.
BOOST_AUTO_TEST_CASE(registrar_script_registers_and_unregistration_restores_the_registry) {
    private_registry_folder folder;
    // What Windows has before any server registers, and keys of others the script must keep.
    make_key(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-00000000AAAA}");
    make_key(HKEY_CLASSES_ROOT, "Shared.Key\\OtherOwner");
    const std::map<std::string, std::string> before = registry_snapshot();

    // In this script, NoRemove keeps CLSID on unregistration, and ForceRemove removes a key with
    // everything below it, also before writing it again. val names a value rather than a subkey,
    // and s and d give string and DWORD types. A doubled quote is one quote, %% is one percent
    // sign, and %NAME% takes its replacement.
    const std::string script =
        "HKCR\n{\n"
        "  Sample.Thing.1 = s 'Thing Class'\n  {\n    CLSID = s '%CLSID%'\n  }\n"
        "  Shared.Key = s 'shared'\n"
        "  NoRemove CLSID\n  {\n"
        "    ForceRemove %CLSID% = s 'Thing Class'\n    {\n"
        "      LocalServer32 = s '%MODULE%'\n"
        "      val AppID = s '%APPID%'\n"
        "      val Count = d 0x10\n"
        "      ForceRemove 'Programmable'\n"
        "      'It''s' = s '100%% sure'\n"
        "    }\n  }\n}\n";
    const pal::registrar_replacements replacements = {{"CLSID", "{11111111-2222-3333-4444-555555555555}"},
                                                      {"MODULE", "/opt/thing/bin/thing"},
                                                      {"APPID", "{66666666-7777-8888-9999-AAAAAAAAAAAA}"}};
    // true registers; the same script with false unregisters.
    BOOST_TEST(pal::run_registrar_script(script, replacements, true) == S_OK);
    const std::string clsid_key = "CLSID\\{11111111-2222-3333-4444-555555555555}";
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, "Sample.Thing.1", nullptr) == "Thing Class");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, "Sample.Thing.1\\CLSID", "") == "{11111111-2222-3333-4444-555555555555}");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key, "") == "Thing Class");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key + "\\LocalServer32", "") == "/opt/thing/bin/thing");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key, "AppID") == "{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    // d 0x10 is stored as a DWORD and read back as 16.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key, "Count") == "dword 16");
    // Programmable is made as a key with no default value.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key + "\\Programmable", "") == "<no value>");
    // 'It''s' becomes the key It's, and '100%% sure' becomes the text 100% sure.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key + "\\It's", "") == "100% sure");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, "Shared.Key", "") == "shared");

    // A ForceRemove key is replaced whole on a second registration.
    make_key(HKEY_CLASSES_ROOT, (clsid_key + "\\Stale").c_str());
    BOOST_TEST(pal::run_registrar_script(script, replacements, true) == S_OK);
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key + "\\Stale", "") == "<no key>");

    BOOST_TEST(pal::run_registrar_script(script, replacements, false) == S_OK);
    // Unregistering removes the ForceRemove CLSID key with its subkeys, while the NoRemove CLSID
    // key and the earlier CLSID entry stay.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, clsid_key, "") == "<no key>");
    // The shared key stays (another owner's key is below it), with the value the script set.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, "Shared.Key\\OtherOwner", "") == "<no value>");
    HKEY shared = nullptr;
    BOOST_REQUIRE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Shared.Key", 0, KEY_ALL_ACCESS, &shared) == 0);
    // The script's default value on Shared.Key is removed by hand, so the snapshot can equal the
    // one taken before registration.
    RegDeleteValueA(shared, "");
    RegCloseKey(shared);
    BOOST_TEST((registry_snapshot() == before));
    // Unregistering what is not there is no failure.
    BOOST_TEST(pal::run_registrar_script(script, replacements, false) == S_OK);
}

// Each script breaks one rule: an unknown replacement, an unknown root key, an unknown value type
// q, an unclosed brace, an unended string, a d value that is no number, and a val without a value.
// Each run must fail with DISP_E_EXCEPTION and write nothing, as the unchanged snapshot shows.
BOOST_AUTO_TEST_CASE(registrar_refuses_scripts_that_do_not_read) {
    private_registry_folder folder;
    const char* scripts[] = {
        "HKCR\n{\n  Key = s '%UNKNOWN%'\n}\n",
        "HKXX\n{\n  Key\n}\n",
        "HKCR\n{\n  Key = q 'text'\n}\n",
        "HKCR\n{\n  Key\n  {\n",
        "HKCR\n{\n  Key = s 'unended\n}\n",
        "HKCR\n{\n  Key = d 'many'\n}\n",
        "HKCR\n{\n  Key\n  {\n    val Name\n  }\n}\n",
    };
    const std::map<std::string, std::string> before = registry_snapshot();
    for (const char* script : scripts)
        BOOST_TEST(pal::run_registrar_script(script, {}, true) == DISP_E_EXCEPTION, script);
    BOOST_TEST((registry_snapshot() == before));
}

// The TypeLib and Interface parents are made first, so the snapshot holds them and unregistration
// must remove only what registration added.
BOOST_AUTO_TEST_CASE(type_library_registration_round_trip) {
    private_registry_folder folder;
    make_key(HKEY_CLASSES_ROOT, "TypeLib");
    make_key(HKEY_CLASSES_ROOT, "Interface");
    const std::map<std::string, std::string> before = registry_snapshot();
    const pal::type_library_description library = {
        "SAMPLELib",
        {0x0F1E2D3Cu, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}},
        1,
        0,
        0x409,
        "Sample 1.0 Type Library",
        {{nullptr, &sample_table()}}};
    // Version 1 and 0 with locale 0x409 give the keys 1.0 and 409\win32. HELPDIR is the module's
    // folder, the path up to its last slash. Each interface of the library gets a key under its
    // IID, naming the library's version.
    BOOST_TEST(pal::register_type_library(library, "/opt/sample/bin/sample") == S_OK);
    // The GUID is written in braces as upper-case hex: Data4's first two bytes form the fourth
    // group and its other six the last.
    const std::string version = "TypeLib\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\1.0";
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, version, "") == "Sample 1.0 Type Library");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, version + "\\409\\win32", "") == "/opt/sample/bin/sample");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, version + "\\HELPDIR", "") == "/opt/sample/bin");
    const std::string interface_key = "Interface\\{3C4D5E6F-7081-92A3-B4C5-D6E7F8091A2B}";
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, interface_key, "") == "ISample");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, interface_key + "\\ProxyStubClsid32", "") ==
               "{00020424-0000-0000-C000-000000000046}");
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, interface_key + "\\TypeLib", "Version") == "1.0");
    BOOST_TEST(pal::unregister_type_library(library) == S_OK);
    BOOST_TEST((registry_snapshot() == before));
}

// Every byte value in the library's help text and in the module's path (there all but the
// slash, which would move the help folder): the registration script quotes them so that both read
// back as they were, and the library unregisters whole.
BOOST_AUTO_TEST_CASE(type_library_texts_of_every_byte_value_read_back) {
    private_registry_folder folder;
    make_key(HKEY_CLASSES_ROOT, "TypeLib");
    make_key(HKEY_CLASSES_ROOT, "Interface");
    const std::map<std::string, std::string> before = registry_snapshot();
    std::string every_byte, path_bytes;
    // Bytes start at 1 because a 0 would end the c_str text; path_bytes lacks only the slash, so
    // the module's folder stays /opt/ followed by those bytes.
    for (unsigned byte = 1; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
        if (byte != '/') path_bytes += static_cast<char>(byte);
    }
    const pal::type_library_description library = {
        "SAMPLELib",
        {0x0F1E2D3Cu, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}},
        1,
        0,
        0x409,
        every_byte.c_str(),
        {{nullptr, &sample_table()}}};
    // A failed registration ends the test at once, since every read below depends on it.
    BOOST_TEST_REQUIRE(pal::register_type_library(library, "/opt/" + path_bytes + "/sample") == S_OK);
    const std::string version = "TypeLib\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\1.0";
    // The 255-byte help text fits read_text's 512-byte buffer and must come back byte for byte.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, version, "") == every_byte);
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, version + "\\409\\win32", "") == "/opt/" + path_bytes + "/sample");
    // HELPDIR is the module path without its last part, /sample.
    BOOST_TEST(read_text(HKEY_CLASSES_ROOT, version + "\\HELPDIR", "") == "/opt/" + path_bytes);
    BOOST_TEST(pal::unregister_type_library(library) == S_OK);
    BOOST_TEST((registry_snapshot() == before));
}
