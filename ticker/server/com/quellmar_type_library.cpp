/*
 * Defines the identifiers declared in quellmar_interfaces.hpp and describes every interface, both
 * coclasses and the library as pal tables for the type library. Each description function builds
 * its table once, in a function-local static, and returns a reference that stays valid for the
 * program's life. Derived interfaces point at their base's table, so calling quellmar_type_library
 * builds all of them. register_server and register_app_id hand that library and the registrar
 * scripts to pal, with the module path substituted for %MODULE%.
 */
#include "com/quellmar_type_library.hpp"

#include "pal/registrar.h"

// LIBID_QUELLMARLib and CLSID_Quellmars are also written out as text in the class script below, so
// a change to either needs the same change in that copy.
const GUID LIBID_QUELLMARLib = {0x5B1E7C20u, 0x3A4D, 0x4E8F, {0x9C, 0x21, 0x7D, 0x0A, 0x6B, 0x3E, 0x1F, 0x48}};
const IID IID_IQuellmars = {0x4A9C0E17u, 0x6B28, 0x4D53, {0x8F, 0x7A, 0x1C, 0x3E, 0x5D, 0x9B, 0x2A, 0x60}};
const IID IID_IQuellmarControl = {0x1F6A8D32u, 0xE94B, 0x4C07, {0x95, 0xD1, 0x6B, 0x2F, 0x0A, 0x7E, 0x3C, 0x58}};
const IID IID_IQuellmarControl2 = {0xE05B7C41u, 0x29A3, 0x4F6D, {0x8E, 0x12, 0xD4, 0xA9, 0xC3, 0xB0, 0xF7, 0x16}};
const IID IID_IQuellmarControl3 = {0x6C2D9E58u, 0xB317, 0x4A0F, {0x9D, 0x64, 0x0E, 0x7B, 0x5A, 0x2C, 0x81, 0xF3}};
const CLSID CLSID_Quellmars = {0x8D3F2A61u, 0x0C57, 0x4B9E, {0xA1, 0xD4, 0x2E, 0x6C, 0x9F, 0x07, 0xB3, 0x15}};
const CLSID CLSID_QuellmarControl = {0xC72E5B90u, 0x1D46, 0x4A38, {0xB0, 0xF5, 0x93, 0xE8, 0xA1, 0xD6, 0xC2, 0x47}};

namespace {

// Marks every interface as dual and automation-compatible, so clients may call either through the
// vtable or through IDispatch with the DISPIDs given in the rows below.
const unsigned interface_flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// Parameter helpers: BSTR for texts, VT_INT for the header's INT arguments and VT_VARIANT for its
// VARIANT ones. Each takes the parameter name that clients see.
pal::parameter_description text(const char* name) {
    return {name, VT_BSTR};
}
pal::parameter_description number(const char* name) {
    return {name, VT_INT};
}
pal::parameter_description variant(const char* name) {
    return {name, VT_VARIANT};
}
// The third field is set to true only on the rows that describe a method's trailing out-pointer,
// here and in the inline result rows of GetTicker and GetGroupNames.
const pal::parameter_description long_result = {"result", VT_I4, true};
const pal::parameter_description text_result = {"result", VT_BSTR, true};

}  // namespace

// Built on the first call; C++ runs that initialization once, even when several threads call at
// the same time.
const pal::interface_description& quellmars_interface() {
    // iface shortens the member pointers passed to bind_method. Each row gives a DISPID, a name, a
    // help text and the parameters in the member's argument order, with the result last.
    typedef IQuellmars iface;
    // Fields in order: name, interface ID, base description (null here, since IQuellmars derives
    // straight from IDispatch), help text, flags, method rows.
    static const pal::interface_description table = {
        "IQuellmars",
        IID_IQuellmars,
        nullptr,
        "IQuellmars Interface",
        interface_flags,
        {
            pal::bind_method<&iface::AddTicker>(1, "AddTicker", "method AddTicker", {text("ticker_name"), long_result}),
            pal::bind_method<&iface::ListTickers>(2, "ListTickers", "method ListTickers", {text_result}),
            pal::bind_method<&iface::DeleteTicker>(3, "DeleteTicker", "method DeleteTicker",
                                                   {text("ticker_name"), long_result}),
            pal::bind_method<&iface::GetTicker>(
                4, "GetTicker", "method GetTicker",
                {text("ticker_name"), {"result", VT_DISPATCH, true, "IQuellmarControl2"}}),
        }};
    return table;
}

// The base of the control chain: its rows take DISPIDs 1 to 19, and the IQuellmarControl2 table
// links back to it as its base.
const pal::interface_description& quellmar_control_interface() {
    typedef IQuellmarControl iface;
    // DISPIDs follow the declaration order of IQuellmarControl, from 1 for ListGroups to 19 for
    // AddIndependentGroup.
    static const pal::interface_description table = {
        "IQuellmarControl",
        IID_IQuellmarControl,
        nullptr,
        "IQuellmarControl Interface",
        interface_flags,
        {
            pal::bind_method<&iface::ListGroups>(1, "ListGroups", "method ListGroups", {text_result}),
            pal::bind_method<&iface::DeleteGroup>(2, "DeleteGroup", "method DeleteGroup",
                                                  {text("group_name"), long_result}),
            pal::bind_method<&iface::AddGroupAfterCurrent>(3, "AddGroupAfterCurrent", "method AddGroupAfterCurrent",
                                                           {text("xml_data"), long_result}),
            pal::bind_method<&iface::AddGroupBeforeCurrent>(4, "AddGroupBeforeCurrent", "method AddGroupBeforeCurrent",
                                                            {text("xml_data"), long_result}),
            pal::bind_method<&iface::AddGroupSuperseedCurrent>(
                5, "AddGroupSuperseedCurrent", "method AddGroupSuperseedCurrent", {text("xml_data"), long_result}),
            pal::bind_method<&iface::AddGroupAfterGroup>(6, "AddGroupAfterGroup", "method AddGroupAfterGroup",
                                                         {text("group_to_follow"), text("xml_data"), long_result}),
            pal::bind_method<&iface::GetGroup>(7, "GetGroup", "method GetGroup", {text("group_name"), text_result}),
            pal::bind_method<&iface::PutElement>(8, "PutElement", "method PutElement",
                                                 {text("group_name"), text("element_data"), long_result}),
            pal::bind_method<&iface::UpdateElement>(9, "UpdateElement", "method UpdateElement",
                                                    {text("group_name"), text("element_data"), long_result}),
            pal::bind_method<&iface::DeleteElement>(10, "DeleteElement", "method DeleteElement",
                                                    {text("group_name"), text("element_key"), long_result}),
            pal::bind_method<&iface::GetElement>(11, "GetElement", "method GetElement",
                                                 {text("group_name"), text("element_key"), text_result}),
            pal::bind_method<&iface::ClearAll>(12, "ClearAll", "method ClearAll", {long_result}),
            pal::bind_method<&iface::GetNextElement>(13, "GetNextElement", "method GetNextElement", {text_result}),
            pal::bind_method<&iface::GetCurrentGroupName>(14, "GetCurrentGroupName", "method GetCurrentGroupName",
                                                          {text_result}),
            pal::bind_method<&iface::ClearGroup>(15, "ClearGroup", "method ClearGroup",
                                                 {text("group_name"), long_result}),
            pal::bind_method<&iface::ClearAllAndAddGroup>(16, "ClearAllAndAddGroup", "method ClearAllAndAddGroup",
                                                          {text("xml_data"), long_result}),
            pal::bind_method<&iface::DeleteGroupWhenInactive>(
                17, "DeleteGroupWhenInactive", "method DeleteGroupWhenInactive", {text("group_name"), long_result}),
            pal::bind_method<&iface::StartNuvCommunication>(18, "StartNuvCommunication", "method StartNuvCommunication",
                                                            {text("ticker_name"), long_result}),
            pal::bind_method<&iface::AddIndependentGroup>(19, "AddIndependentGroup", "method AddIndependentGroup",
                                                          {text("xml_data"), long_result}),
        }};
    return table;
}

// Links to the IQuellmarControl table as its base, so the library sees the 19 inherited methods
// before these. Its own rows continue the numbering at 20.
const pal::interface_description& quellmar_control2_interface() {
    typedef IQuellmarControl2 iface;
    // GetGroupNames returns a VARIANT rather than a text, so its result is described inline as
    // VT_VARIANT. Flush, SetIcons and SetDesigns have no result row because they return only their
    // HRESULT.
    static const pal::interface_description table = {
        "IQuellmarControl2",
        IID_IQuellmarControl2,
        &quellmar_control_interface(),
        "IQuellmarControl2 Interface",
        interface_flags,
        {
            pal::bind_method<&iface::GetGroupNames>(20, "GetGroupNames", "Lists names of groups in a Safe Array",
                                                    {{"result", VT_VARIANT, true}}),
            pal::bind_method<&iface::MoveGroup>(21, "MoveGroup", "Moves group to after given group",
                                                {text("group_to_move"), text("group_to_follow"), long_result}),
            pal::bind_method<&iface::AddGroupFromText>(
                22, "AddGroupFromText",
                "Add a group of elements, whose elements are generated based on white-space separation of text",
                {text("group_to_follow"), text("groupname"), text("text"), text("textdesign"), text("startdesign"),
                 text("enddesign"), text("textpart"), number("padding"), text("logmsg"), text("on_enter"),
                 long_result}),
            pal::bind_method<&iface::AddIndGroupFromText>(
                23, "AddIndGroupFromText",
                "Add an independent group of elements, whose elements are generated based on white-space separation "
                "of text",
                {number("interval"), text("groupname"), text("text"), text("design"), text("startdesign"),
                 text("enddesign"), text("textpart"), number("padding"), text("logmsg"), text("on_enter"),
                 long_result}),
            pal::bind_method<&iface::SetNextGroup>(24, "SetNextGroup", "Carousel will show given group as next",
                                                   {text("groupname"), long_result}),
            pal::bind_method<&iface::AddFlipGroupFromText>(
                25, "AddFlipGroupFromText", "Add a group of element, whose element is the text",
                {text("group_to_follow"), text("groupname"), text("text"), text("design"), text("textpart"),
                 text("logmsg"), number("duration"), text("on_enter"), text("on_exit"), long_result}),
            pal::bind_method<&iface::AddIndFlipGroupFromText>(
                26, "AddIndFlipGroupFromText", "Add an independent group of an element, whose element is the text",
                {number("interval"), text("groupname"), text("text"), text("design"), text("textpart"), text("logmsg"),
                 number("duration"), text("on_enter"), text("on_exit"), long_result}),
            pal::bind_method<&iface::RunOnce>(
                27, "RunOnce", "method RunOnce",
                {text("text"), text("design"), text("startdesign"), text("enddesign"), text("textpart"),
                 number("padding"), text("logmsg"), text("on_enter"), long_result}),
            pal::bind_method<&iface::Flush>(28, "Flush",
                                            "Sets the group iterator to last element of group, and clears the buffer "
                                            "(scroller plugin) element",
                                            {}),
            pal::bind_method<&iface::SetIcons>(29, "SetIcons", "method SetIcons",
                                               {variant("tags"), variant("designs"), variant("nuv_cmds")}),
            pal::bind_method<&iface::SetDesigns>(30, "SetDesigns", "method SetDesigns",
                                                 {variant("tags"), variant("designs")}),
        }};
    return table;
}

// Third in the chain: based on the IQuellmarControl2 table and adding DISPIDs 31 and 32.
const pal::interface_description& quellmar_control3_interface() {
    typedef IQuellmarControl3 iface;
    // AddTTLGroupFromText's parameters are those of AddGroupFromText with number("ttl") placed
    // before the result, as in the header.
    static const pal::interface_description table = {
        "IQuellmarControl3",
        IID_IQuellmarControl3,
        &quellmar_control2_interface(),
        "IQuellmarControl3 Interface",
        interface_flags,
        {
            pal::bind_method<&iface::AddTTLGroupFromText>(
                31, "AddTTLGroupFromText",
                "Add a group of elements, whose elements are generated based on white-space separation of text",
                {text("group_to_follow"), text("groupname"), text("text"), text("textdesign"), text("startdesign"),
                 text("enddesign"), text("textpart"), number("padding"), text("logmsg"), text("on_enter"),
                 number("ttl"), long_result}),
            pal::bind_method<&iface::AddPriorityGroup>(32, "AddPriorityGroup", "Queue up priority group",
                                                       {text("group_name"), long_result}),
        }};
    return table;
}

// The coclasses and the library are statics of this function, built on the first call together
// with every interface table they point to.
const pal::type_library_description& quellmar_type_library() {
    // QuellmarControl is creatable and implements all three control interfaces, listed as
    // IQuellmarControl, IQuellmarControl3, IQuellmarControl2; the library entries below keep the
    // same order.
    static const pal::coclass_description quellmar_control = {
        "QuellmarControl",
        CLSID_QuellmarControl,
        "QuellmarControl Class",
        TYPEFLAG_FCANCREATE,
        {&quellmar_control_interface(), &quellmar_control3_interface(), &quellmar_control2_interface()}};
    // Quellmars is creatable and exposes IQuellmars only. Its CLSID is the one the class script
    // registers under both Quellmar.Quellmars ProgIDs.
    static const pal::coclass_description quellmars = {
        "Quellmars", CLSID_Quellmars, "Quellmars Class", TYPEFLAG_FCANCREATE, {&quellmars_interface()}};
    // Each entry of the last list holds either a coclass with a null interface or an interface
    // with a null coclass. One list thus holds six type infos: two coclasses, each followed by the
    // interfaces it exposes.
    static const pal::type_library_description library = {"QUELLMARLib",
                                                          LIBID_QUELLMARLib,
                                                          1,
                                                          0,
                                                          0x409,
                                                          "Quellmar 1.0 Type Library",
                                                          {{&quellmar_control, nullptr},
                                                           {nullptr, &quellmar_control_interface()},
                                                           {nullptr, &quellmar_control3_interface()},
                                                           {nullptr, &quellmar_control2_interface()},
                                                           {&quellmars, nullptr},
                                                           {nullptr, &quellmars_interface()}}};
    return library;
}

namespace quellmar_server {

// server_app_id, program_id and version_independent_program_id appear again verbatim inside the
// scripts below. They are not substituted there, so each literal copy must change with its
// constant.
const char* const service_name = "Quellmar";
const char* const server_app_id = "{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}";
const char* const module_app_id = "{2E8C5A93-7F14-4B6D-A0C8-3D9B6E17F024}";
const char* const program_id = "Quellmar.Quellmars.1";
const char* const version_independent_program_id = "Quellmar.Quellmars";

// In the registrar syntax, NoRemove keeps the AppID key itself on unregistration and removes only
// what is listed under it. The second entry maps the executable name Quellmar.EXE to the same
// AppID.
const char* const app_id_script =
    "HKCR\n"
    "{\n"
    "\tNoRemove AppID\n"
    "\t{\n"
    "\t\t'{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}' = s 'Quellmar'\n"
    "\t\t'Quellmar.EXE'\n"
    "\t\t{\n"
    "\t\t\tval AppID = s '{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}'\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

// Registers both ProgIDs pointing to CLSID_Quellmars, with CurVer leading from the
// version-independent one to the versioned one. Under CLSID it writes the class key, which
// ForceRemove deletes and rewrites on registration. %MODULE% becomes the executable path given as
// LocalServer32, which makes the class an out-of-process server.
const char* const quellmars_class_script =
    "HKCR\n"
    "{\n"
    "\tQuellmar.Quellmars.1 = s 'Quellmars Class'\n"
    "\t{\n"
    "\t\tCLSID = s '{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}'\n"
    "\t}\n"
    "\tQuellmar.Quellmars = s 'Quellmars Class'\n"
    "\t{\n"
    "\t\tCLSID = s '{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}'\n"
    "\t\tCurVer = s 'Quellmar.Quellmars.1'\n"
    "\t}\n"
    "\tNoRemove CLSID\n"
    "\t{\n"
    "\t\tForceRemove {8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315} = s 'Quellmars Class'\n"
    "\t\t{\n"
    "\t\t\tProgID = s 'Quellmar.Quellmars.1'\n"
    "\t\t\tVersionIndependentProgID = s 'Quellmar.Quellmars'\n"
    "\t\t\tForceRemove 'Programmable'\n"
    "\t\t\tLocalServer32 = s '%MODULE%'\n"
    "\t\t\tval AppID = s '{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}'\n"
    "\t\t\t'TypeLib' = s '{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}'\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

namespace {

// The module's replacements, given to every script.
pal::registrar_replacements replacements(std::string const& module_path) {
    // Shared by both registration functions, so the class script and the AppID script receive the
    // same module path.
    return {{"MODULE", module_path}, {"APPID", module_app_id}};
}

}  // namespace

// Handles the type library first and stops if it fails, returning that HRESULT, so the class
// script runs only after the library step succeeded. With do_register false, it unregisters the
// library and runs the same script with do_register false.
HRESULT register_server(std::string const& module_path, bool do_register) {
    // Registration needs the module path for the library; unregistration needs only the library
    // description.
    const HRESULT library = do_register ? pal::register_type_library(quellmar_type_library(), module_path)
                                        : pal::unregister_type_library(quellmar_type_library());
    if (FAILED(library)) return library;
    return pal::run_registrar_script(quellmars_class_script, replacements(module_path), do_register);
}

// Kept apart from register_server: it writes only the AppID entries, with no type library step.
HRESULT register_app_id(std::string const& module_path, bool do_register) {
    return pal::run_registrar_script(app_id_script, replacements(module_path), do_register);
}

}  // namespace quellmar_server
