// The host interface: a plug-in's registration in PLUGIN_INIT (class, type, folder, user data,
// parameters, buttons, info texts) and its editor's parameter display. Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "journal_text.hpp"

using namespace nuvhost;

namespace {

plugin_entry* registering() {
    // Every registration call below acts on the class whose registration koRegisterPlugin began
    // last.
    return host().classes.registering();
}

// A parameter as every registration starts it: its kind, name, label and default as text.
registered_parameter parameter_of(const char* kind, const char* name, const char* label, std::string default_text) {
    registered_parameter p;
    p.kind = kind;
    p.name = text_or(name);
    p.label = text_or(label);
    p.default_text = std::move(default_text);
    return p;
}

int add_parameter(registered_parameter p, int data_type, int string_length) {
    plugin_entry* e = registering();
    if (!e) return 0;
    // Parameters take slots in order after one slot left free, so index 0 sits at one slot size
    // and index 1 at two.
    int index = static_cast<int>(e->info.parameters.size());
    // For example index 2 gets an offset of 3 slot sizes and the block grows to 4 slot sizes.
    p.byte_offset = NUV_SLOT_SIZE * (1 + index);
    field_info f;
    f.name = p.name;
    f.data_type = data_type;
    f.byte_offset = p.byte_offset;
    f.string_length = string_length;
    // Fields and parameters are pushed together, so the same index names the same parameter in
    // both lists.
    e->info.fields.push_back(f);
    e->info.parameters.push_back(std::move(p));
    // The block ends one slot past the newest parameter, matching the one-slot block that
    // begin_registration starts with.
    e->info.block_size = NUV_SLOT_SIZE * (2 + index);
    return 1;
}

}  // namespace

namespace nuvhost::hand {

int koRegisterPlugin(const char* name) {
    journal("koRegisterPlugin " + text_or(name));
    // begin_registration resets any class of the same name, so a second registration starts from
    // nothing.
    host().classes.begin_registration(text_or(name));
    return 1;
}

int koRegisterPluginType(int type) {
    journal("koRegisterPluginType " + std::to_string(type));
    // Without a class being registered the value is dropped, but the call is journaled and still
    // returns 1.
    if (plugin_entry* e = registering()) e->info.type = type;
    return 1;
}

int koRegisterPluginFolder(const char* folder) {
    journal("koRegisterPluginFolder " + text_or(folder));
    if (plugin_entry* e = registering()) e->info.folder = text_or(folder);
    return 1;
}

int koRegisterUserData(int size) {
    journal("koRegisterUserData " + std::to_string(size));
    if (plugin_entry* e = registering()) e->info.user_data_size = size;
    return 1;
}

int koRegisterParameterString(const char* name, const char* label, const char* def, int a, int b, const char* charset) {
    journal("koRegisterParameterString " + text_or(name) + " " + quoted(text_or(label)) + " " + quoted(text_or(def)) +
            " " + std::to_string(a) + " " + std::to_string(b) + " " + quoted(text_or(charset)));
    // The default text is def itself; a and b are kept as given.
    registered_parameter p = parameter_of("string", name, label, text_or(def));
    p.a = a;
    p.b = b;
    p.charset = text_or(charset);
    // b also serves as the field's string length.
    return add_parameter(std::move(p), NUV_STRING, b);
}

int koRegisterParameterBool(const char* name, const char* label, int def) {
    journal("koRegisterParameterBool " + text_or(name) + " " + quoted(text_or(label)) + " " + std::to_string(def));
    // The default text is the int written out, for example "1".
    registered_parameter p = parameter_of("bool", name, label, std::to_string(def));
    return add_parameter(std::move(p), NUV_BOOL, 0);
}

int koRegisterParameterInt(const char* name, const char* label, int def, int min, int max) {
    journal("koRegisterParameterInt " + text_or(name) + " " + quoted(text_or(label)) + " " + std::to_string(def) + " " +
            std::to_string(min) + " " + std::to_string(max));
    registered_parameter p = parameter_of("int", name, label, std::to_string(def));
    p.a = min;
    p.b = max;
    return add_parameter(std::move(p), NUV_INT, 0);
}

int koRegisterParameterFloat(const char* name, const char* label, float def, float min, float max) {
    journal("koRegisterParameterFloat " + text_or(name) + " " + quoted(text_or(label)) + " " + number(def) + " " +
            number(min) + " " + number(max));
    // The float default is written with number, the same text the journal line gets.
    registered_parameter p = parameter_of("float", name, label, number(def));
    p.min = min;
    p.max = max;
    return add_parameter(std::move(p), NUV_FLOAT, 0);
}

int koRegisterParameterRadio(const char* name, const char* label, int def, const char* const* choices) {
    // The parameter is built first so the journal line can use its name, label and default after
    // text_or.
    registered_parameter p = parameter_of("radio", name, label, std::to_string(def));
    std::string line = "koRegisterParameterRadio " + p.name + " " + quoted(p.label) + " " + p.default_text;
    // choices ends at a null entry; a null list gives no choices, and the line is journaled only
    // after all of them are read.
    for (const char* const* c = choices; c && *c; ++c) {
        p.choices.push_back(*c);
        line += " " + quoted(*c);
    }
    journal(line);
    return add_parameter(std::move(p), NUV_RADIO, 0);
}

int koRegisterPushButton(const char* name, const char* label, int id) {
    journal("koRegisterPushButton " + text_or(name) + " " + quoted(text_or(label)) + " " + std::to_string(id));
    // Buttons take no slot in the block, unlike parameters.
    if (plugin_entry* e = registering()) e->info.buttons.push_back({text_or(name), text_or(label), id});
    return 1;
}

int koHideParameter(void) {
    journal("koHideParameter");
    plugin_entry* e = registering();
    // Hides the parameter added last; it fails when no parameter has been registered yet.
    if (!e || e->info.parameters.empty()) return 0;
    e->info.parameters.back().hidden = true;
    return 1;
}

int koRegisterInfoText(const char* key, const char* text) {
    journal("koRegisterInfoText " + text_or(key) + " " + quoted(text_or(text)));
    // A repeated key replaces the earlier text.
    if (plugin_entry* e = registering()) e->info.info[text_or(key)] = text_or(text);
    return 1;
}

int koRegisterUseLOD(int use) {
    journal("koRegisterUseLOD " + std::to_string(use));
    if (plugin_entry* e = registering()) e->info.use_lod = use;
    return 1;
}

int koSendGuiParameterShow(const char* name, int show) {
    // The show request is only recorded as an editor line; it needs no class being registered and
    // does not check the name.
    host().rec.editor.push_back("show " + text_or(name) + " " + std::to_string(show));
    return 1;
}

}  // namespace nuvhost::hand
