/*
 * Checks the type library description against the published interfaces. For each interface table
 * it renders the name, IID, help, base, flags and method rows as text. It checks that DISPIDs and
 * vtable slots run in order through the base chain, and that member signatures match the declared
 * parameter types. It checks the library's attributes and the order of its types and coclasses. In
 * a private registry folder it registers the app ID and server, reads back the expected keys and
 * values, checks that a second registration replaces the class key, and checks that unregistering
 * restores the folder to its earlier snapshot.
 */
#include <boost/test/unit_test.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "com/quellmar_type_library.hpp"
#include "pal/windows.h"
#include "support/private_registry_folder.h"

namespace {

// A result parameter gets "out, retval" and one more "*", so a VT_DISPATCH result naming
// IQuellmarControl2 reads "out, retval IQuellmarControl2** result". A type outside the switch
// shows "?", which makes its row differ from the expected text.
std::string shown_parameter(pal::parameter_description const& p) {
    std::string type;
    switch (p.type) {
    case VT_BSTR: type = "BSTR"; break;
    case VT_I4: type = "long"; break;
    case VT_INT: type = "int"; break;
    case VT_VARIANT: type = "VARIANT"; break;
    case VT_DISPATCH: type = p.interface_name ? p.interface_name + std::string("*") : "IDispatch*"; break;
    default: type = "?";
    }
    return p.retval ? "out, retval " + type + "* " + p.name : type + " " + p.name;
}

// "DISPID name(parameters) help", as the interface tables of the type library list them.
std::vector<std::string> shown_methods(pal::interface_description const& table) {
    std::vector<std::string> rows;
    for (pal::method_description const& m : table.methods) {
        // For example "1 AddTicker(BSTR ticker_name; out, retval long* result) method AddTicker",
        // with parameters joined by "; " and the help text after the closing parenthesis.
        std::string row = std::to_string(m.id) + " " + m.name + "(";
        for (std::size_t i = 0; i < m.parameters.size(); ++i) row += (i ? "; " : "") + shown_parameter(m.parameters[i]);
        rows.push_back(row + ") " + m.help);
    }
    return rows;
}

// Shared by AddGroupFromText (22) and AddTTLGroupFromText (31), whose help texts are identical.
const char* const add_text_help =
    "Add a group of elements, whose elements are generated based on white-space separation of text";

// The four IQuellmars members with DISPIDs 1 to 4.
const std::vector<std::string> expected_quellmars = {
    "1 AddTicker(BSTR ticker_name; out, retval long* result) method AddTicker",
    "2 ListTickers(out, retval BSTR* result) method ListTickers",
    "3 DeleteTicker(BSTR ticker_name; out, retval long* result) method DeleteTicker",
    "4 GetTicker(BSTR ticker_name; out, retval IQuellmarControl2** result) method GetTicker",
};

// Builds the IQuellmarControl rows for DISPIDs 1 to 19. Nine members share the shape of one BSTR
// in and a long out, so their parameter names come from "name:parameter" entries.
std::vector<std::string> expected_control() {
    const char* const one_text[] = {"DeleteGroup:group_name",
                                    "AddGroupAfterCurrent:xml_data",
                                    "AddGroupBeforeCurrent:xml_data",
                                    "AddGroupSuperseedCurrent:xml_data",
                                    "ClearGroup:group_name",
                                    "ClearAllAndAddGroup:xml_data",
                                    "DeleteGroupWhenInactive:group_name",
                                    "StartNuvCommunication:ticker_name",
                                    "AddIndependentGroup:xml_data"};
    std::map<std::string, std::string> with_one_text;
    for (const char* entry : one_text) {
        const std::string e = entry;
        // Splits at the first colon: "DeleteGroup:group_name" stores "group_name" under
        // "DeleteGroup".
        with_one_text[e.substr(0, e.find(':'))] = e.substr(e.find(':') + 1);
    }
    // one(2, "DeleteGroup") gives "2 DeleteGroup(BSTR group_name; out, retval long* result) method
    // DeleteGroup". A name missing from the list gets an empty parameter name through operator[],
    // so its row cannot match.
    auto one = [&](int id, std::string const& name) {
        return std::to_string(id) + " " + name + "(BSTR " + with_one_text[name] +
               "; out, retval long* result) method " + name;
    };
    return {
        "1 ListGroups(out, retval BSTR* result) method ListGroups",
        one(2, "DeleteGroup"),
        one(3, "AddGroupAfterCurrent"),
        one(4, "AddGroupBeforeCurrent"),
        one(5, "AddGroupSuperseedCurrent"),
        "6 AddGroupAfterGroup(BSTR group_to_follow; BSTR xml_data; out, retval long* result) method AddGroupAfterGroup",
        "7 GetGroup(BSTR group_name; out, retval BSTR* result) method GetGroup",
        "8 PutElement(BSTR group_name; BSTR element_data; out, retval long* result) method PutElement",
        "9 UpdateElement(BSTR group_name; BSTR element_data; out, retval long* result) method UpdateElement",
        "10 DeleteElement(BSTR group_name; BSTR element_key; out, retval long* result) method DeleteElement",
        "11 GetElement(BSTR group_name; BSTR element_key; out, retval BSTR* result) method GetElement",
        "12 ClearAll(out, retval long* result) method ClearAll",
        "13 GetNextElement(out, retval BSTR* result) method GetNextElement",
        "14 GetCurrentGroupName(out, retval BSTR* result) method GetCurrentGroupName",
        one(15, "ClearGroup"),
        one(16, "ClearAllAndAddGroup"),
        one(17, "DeleteGroupWhenInactive"),
        one(18, "StartNuvCommunication"),
        one(19, "AddIndependentGroup"),
    };
}

// IQuellmarControl2 continues from DISPID 20 after its base's 19 members. Flush, SetIcons and
// SetDesigns (28 to 30) have no result parameter.
const std::vector<std::string> expected_control2 = {
    "20 GetGroupNames(out, retval VARIANT* result) Lists names of groups in a Safe Array",
    "21 MoveGroup(BSTR group_to_move; BSTR group_to_follow; out, retval long* result) Moves group to after given group",
    std::string(
        "22 AddGroupFromText(BSTR group_to_follow; BSTR groupname; BSTR text; BSTR textdesign; BSTR startdesign; "
        "BSTR enddesign; BSTR textpart; int padding; BSTR logmsg; BSTR on_enter; out, retval long* result) ") +
        add_text_help,
    "23 AddIndGroupFromText(int interval; BSTR groupname; BSTR text; BSTR design; BSTR startdesign; BSTR enddesign; "
    "BSTR textpart; int padding; BSTR logmsg; BSTR on_enter; out, retval long* result) Add an independent group of "
    "elements, whose elements are generated based on white-space separation of text",
    "24 SetNextGroup(BSTR groupname; out, retval long* result) Carousel will show given group as next",
    "25 AddFlipGroupFromText(BSTR group_to_follow; BSTR groupname; BSTR text; BSTR design; BSTR textpart; BSTR logmsg; "
    "int duration; BSTR on_enter; BSTR on_exit; out, retval long* result) Add a group of element, whose element is "
    "the text",
    "26 AddIndFlipGroupFromText(int interval; BSTR groupname; BSTR text; BSTR design; BSTR textpart; BSTR logmsg; int "
    "duration; BSTR on_enter; BSTR on_exit; out, retval long* result) Add an independent group of an element, whose "
    "element is the text",
    "27 RunOnce(BSTR text; BSTR design; BSTR startdesign; BSTR enddesign; BSTR textpart; int padding; BSTR logmsg; "
    "BSTR on_enter; out, retval long* result) method RunOnce",
    "28 Flush() Sets the group iterator to last element of group, and clears the buffer (scroller plugin) element",
    "29 SetIcons(VARIANT tags; VARIANT designs; VARIANT nuv_cmds) method SetIcons",
    "30 SetDesigns(VARIANT tags; VARIANT designs) method SetDesigns",
};

// IQuellmarControl3 adds DISPIDs 31 and 32 after IQuellmarControl2's 30.
const std::vector<std::string> expected_control3 = {
    std::string("31 AddTTLGroupFromText(BSTR group_to_follow; BSTR groupname; BSTR text; BSTR textdesign; BSTR "
                "startdesign; BSTR enddesign; BSTR textpart; int padding; BSTR logmsg; BSTR on_enter; int ttl; out, "
                "retval long* result) ") +
        add_text_help,
    "32 AddPriorityGroup(BSTR group_name; out, retval long* result) Queue up priority group",
};

// Every key and value file below the registry folder, with its contents.
std::map<std::string, std::string> registry_snapshot() {
    // The private registry must open its machine root before the folder is read; a failure stops
    // the test here.
    HKEY seeded = nullptr;
    BOOST_REQUIRE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &seeded) == 0);
    RegCloseKey(seeded);
    std::map<std::string, std::string> files;
    const std::string root = pal::registry_folder();
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Paths are taken relative to the registry folder, so two snapshots compare equal wherever
        // the folder lies.
        const std::string path = entry.path().string().substr(root.size());
        std::ifstream in(entry.path(), std::ios::binary);
        // Directories are keys and are shown as "<key>"; files are value files and are shown with
        // their bytes.
        files[path] = entry.is_directory()
                          ? std::string("<key>")
                          : std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Returns "<no key>" when the key is missing and "<no value>" when the value is, so a test can
// tell the two apart.
std::string read_text(std::string const& key, const char* value) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != 0) return "<no key>";
    char buffer[512];
    DWORD size = sizeof buffer;
    // A value longer than the 512-byte buffer makes the query fail, which also reads as "<no
    // value>".
    const LONG error = RegQueryValueExA(opened, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    if (error != 0) return "<no value>";
    // Drops one stored trailing NUL: "Quellmar" written with its terminator has size 9 and comes
    // back as the 8 characters.
    return std::string(buffer, size > 0 && buffer[size - 1] == '\0' ? size - 1 : size);
}

}  // namespace

BOOST_AUTO_TEST_CASE(interface_tables_match_the_published_interfaces) {
    struct interface_case {
        pal::interface_description const* table;
        const char* name;
        const char* iid;
        const char* help;
        pal::interface_description const* base;
        std::vector<std::string> methods;
    };
    // IQuellmars and IQuellmarControl have no base; IQuellmarControl2 derives from
    // IQuellmarControl, and IQuellmarControl3 from IQuellmarControl2.
    const interface_case cases[] = {
        {&quellmars_interface(), "IQuellmars", "{4A9C0E17-6B28-4D53-8F7A-1C3E5D9B2A60}", "IQuellmars Interface",
         nullptr, expected_quellmars},
        {&quellmar_control_interface(), "IQuellmarControl", "{1F6A8D32-E94B-4C07-95D1-6B2F0A7E3C58}",
         "IQuellmarControl Interface", nullptr, expected_control()},
        {&quellmar_control2_interface(), "IQuellmarControl2", "{E05B7C41-29A3-4F6D-8E12-D4A9C3B0F716}",
         "IQuellmarControl2 Interface", &quellmar_control_interface(), expected_control2},
        {&quellmar_control3_interface(), "IQuellmarControl3", "{6C2D9E58-B317-4A0F-9D64-0E7B5A2C81F3}",
         "IQuellmarControl3 Interface", &quellmar_control2_interface(), expected_control3},
    };
    for (interface_case const& c : cases) {
        // Each failure message names the interface under test.
        BOOST_TEST_CONTEXT(c.name) {
            BOOST_TEST(c.table->name == std::string(c.name));
            BOOST_TEST(pal::guid_to_string(c.table->iid) == c.iid);
            BOOST_TEST(c.table->help == std::string(c.help));
            BOOST_TEST(c.table->base == c.base);
            // Every listed interface must be dual, OLE automation and dispatchable at once.
            BOOST_TEST(c.table->flags == (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE));
            BOOST_TEST(shown_methods(*c.table) == c.methods, boost::test_tools::per_element());
        }
    }
    // The first 7 slots belong to IUnknown's 3 and IDispatch's 4 methods; the 32 members are
    // IQuellmarControl's 19, IQuellmarControl2's 11 and IQuellmarControl3's 2.
    BOOST_TEST(quellmar_control3_interface().vtable_size() == 7u + 32u);
}

BOOST_AUTO_TEST_CASE(dispid_order_is_vtable_order_and_members_take_the_declared_types) {
    // Only the two most derived tables: IQuellmarControl3's chain also covers IQuellmarControl and
    // IQuellmarControl2.
    for (pal::interface_description const* table : {&quellmars_interface(), &quellmar_control3_interface()}) {
        // The chain from the first base down, as the vtable lays it out.
        std::vector<pal::interface_description const*> chain;
        // Inserting each level at the front orders the chain base first: IQuellmarControl3 gives
        // IQuellmarControl, IQuellmarControl2, IQuellmarControl3.
        for (pal::interface_description const* level = table; level != nullptr; level = level->base)
            chain.insert(chain.begin(), level);
        // Members begin after the 7 IUnknown and IDispatch slots, with DISPID 1, and both numbers
        // carry across levels.
        int slot = 7;
        DISPID id = 1;
        for (pal::interface_description const* level : chain)
            for (pal::method_description const& m : level->methods) {
                BOOST_TEST_CONTEXT(level->name << "::" << m.name) {
                    BOOST_TEST(m.id == id++);
                    BOOST_TEST(m.vtable_slot == slot++);
                    BOOST_REQUIRE(m.member_signature.size() == m.parameters.size());
                    for (std::size_t i = 0; i < m.parameters.size(); ++i) {
                        pal::parameter_description const& p = m.parameters[i];
                        // An int parameter is stored as VT_I4 in the member signature, and a
                        // result parameter as a pointer: "out, retval long* result" must be VT_I4
                        // | VT_BYREF.
                        VARTYPE declared = p.type == VT_INT ? static_cast<VARTYPE>(VT_I4) : p.type;
                        if (p.retval) declared = static_cast<VARTYPE>(declared | VT_BYREF);
                        BOOST_TEST(m.member_signature[i] == declared, "parameter " << p.name);
                        // Only the last parameter is a result. The exceptions are SetIcons and
                        // SetDesigns (29, 30), which return nothing; Flush (28) has no parameters,
                        // so the loop does not run for it.
                        BOOST_TEST(p.retval == (i + 1 == m.parameters.size() && m.id != 28 && m.id != 29 && m.id != 30),
                                   "result mark of " << p.name);
                    }
                }
            }
    }
}

BOOST_AUTO_TEST_CASE(the_library_and_its_coclasses) {
    pal::type_library_description const& library = quellmar_type_library();
    BOOST_TEST(library.name == std::string("QUELLMARLib"));
    BOOST_TEST(pal::guid_to_string(library.libid) == "{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}");
    BOOST_TEST(library.major_version == 1);
    BOOST_TEST(library.minor_version == 0);
    // The locale matches the "409" subkey that registration writes under the library's version
    // key.
    BOOST_TEST(library.locale == 0x409u);
    BOOST_TEST(library.help == std::string("Quellmar 1.0 Type Library"));
    std::vector<std::string> order;
    // Each library entry holds either a coclass or an interface, and is named by whichever it is.
    for (pal::type_description const& type : library.types)
        order.push_back(type.coclass ? std::string("coclass ") + type.coclass->name
                                     : std::string("interface ") + type.interface->name);
    // IQuellmarControl3 comes before IQuellmarControl2, both here and in the control coclass's
    // interface list below.
    const std::vector<std::string> expected_order = {"coclass QuellmarControl",     "interface IQuellmarControl",
                                                     "interface IQuellmarControl3", "interface IQuellmarControl2",
                                                     "coclass Quellmars",           "interface IQuellmars"};
    BOOST_TEST(order == expected_order, boost::test_tools::per_element());

    // Indexes 0 and 4 follow from the order checked just above.
    pal::coclass_description const& control = *library.types[0].coclass;
    BOOST_TEST(pal::guid_to_string(control.clsid) == "{C72E5B90-1D46-4A38-B0F5-93E8A1D6C247}");
    BOOST_TEST(control.help == std::string("QuellmarControl Class"));
    // The control coclass must be creatable.
    BOOST_TEST((control.flags & TYPEFLAG_FCANCREATE) != 0u);
    const std::vector<pal::interface_description const*> control_interfaces = {
        &quellmar_control_interface(), &quellmar_control3_interface(), &quellmar_control2_interface()};
    BOOST_TEST((control.interfaces == control_interfaces));
    pal::coclass_description const& list = *library.types[4].coclass;
    BOOST_TEST(pal::guid_to_string(list.clsid) == "{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}");
    BOOST_TEST(list.help == std::string("Quellmars Class"));
    BOOST_TEST((list.interfaces == std::vector<pal::interface_description const*>{&quellmars_interface()}));
}

BOOST_AUTO_TEST_CASE(registration_round_trip_in_a_private_registry) {
    // The registry calls in this test go to a private folder that is removed with this object.
    private_registry_folder folder;
    // The keys every Windows registry has before a server registers.
    for (const char* root : {"AppID", "CLSID", "TypeLib", "Interface"}) {
        HKEY made = nullptr;
        BOOST_REQUIRE(
            RegCreateKeyExA(HKEY_CLASSES_ROOT, root, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr) == 0);
        RegCloseKey(made);
    }
    // The baseline is taken after the roots exist and before any registration, so the last check
    // requires registration and unregistration to leave no trace.
    const std::map<std::string, std::string> before = registry_snapshot();
    // The program path is only stored as text, under LocalServer32 and under the library's win32
    // key.
    const std::string program = "/opt/quellmar/bin/quellmar";
    BOOST_TEST(quellmar_server::register_app_id(program, true) == S_OK);
    BOOST_TEST(quellmar_server::register_server(program, true) == S_OK);

    const std::string app_id = "AppID\\{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}";
    const std::string clsid = "CLSID\\{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}";
    struct value_case {
        std::string key;
        const char* value;
        const char* expected;
    };
    // An empty value name reads the key's default value. Programmable expects "<no value>" because
    // the key exists without a default value, which differs from "<no key>".
    const value_case values[] = {
        {app_id, "", "Quellmar"},
        {"AppID\\Quellmar.EXE", "AppID", "{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}"},
        {"Quellmar.Quellmars.1", "", "Quellmars Class"},
        {"Quellmar.Quellmars.1\\CLSID", "", "{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}"},
        {"Quellmar.Quellmars", "", "Quellmars Class"},
        {"Quellmar.Quellmars\\CLSID", "", "{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}"},
        {"Quellmar.Quellmars\\CurVer", "", "Quellmar.Quellmars.1"},
        {clsid, "", "Quellmars Class"},
        {clsid, "AppID", "{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}"},
        {clsid + "\\ProgID", "", "Quellmar.Quellmars.1"},
        {clsid + "\\VersionIndependentProgID", "", "Quellmar.Quellmars"},
        {clsid + "\\Programmable", "", "<no value>"},
        {clsid + "\\LocalServer32", "", "/opt/quellmar/bin/quellmar"},
        {clsid + "\\TypeLib", "", "{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}"},
        {"TypeLib\\{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}\\1.0", "", "Quellmar 1.0 Type Library"},
        {"TypeLib\\{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}\\1.0\\409\\win32", "", "/opt/quellmar/bin/quellmar"},
        {"Interface\\{6C2D9E58-B317-4A0F-9D64-0E7B5A2C81F3}", "", "IQuellmarControl3"},
        {"Interface\\{4A9C0E17-6B28-4D53-8F7A-1C3E5D9B2A60}\\TypeLib", "", "{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}"},
    };
    for (value_case const& v : values) BOOST_TEST(read_text(v.key, v.value) == v.expected, v.key << " " << v.value);

    // A second registration replaces the class key whole.
    HKEY stale = nullptr;
    // Plants a subkey that registration does not write, to see whether registering again clears
    // the class key first.
    BOOST_REQUIRE(RegCreateKeyExA(HKEY_CLASSES_ROOT, (clsid + "\\InprocServer32").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &stale, nullptr) == 0);
    RegCloseKey(stale);
    BOOST_TEST(quellmar_server::register_server(program, true) == S_OK);
    // The planted subkey is gone, so the class key was replaced whole and not merged.
    BOOST_TEST(read_text(clsid + "\\InprocServer32", "") == "<no key>");

    // Unregisters in the reverse order of registration.
    BOOST_TEST(quellmar_server::register_server(program, false) == S_OK);
    BOOST_TEST(quellmar_server::register_app_id(program, false) == S_OK);
    BOOST_TEST(read_text(clsid, "") == "<no key>");
    // The roots survive unregistration; they only have no default value.
    BOOST_TEST(read_text("CLSID", "") == "<no value>");  // the roots stay
    BOOST_TEST(read_text("AppID", "") == "<no value>");
    // After unregistering, every key and value file matches the baseline taken before
    // registration.
    BOOST_TEST((registry_snapshot() == before));
}
