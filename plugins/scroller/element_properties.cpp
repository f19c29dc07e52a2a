/*
 * Applies the triples an element source yields to an element's copy: element-wide numbers and
 * command lists go into the Element, other attributes go to the named part through setAttribute,
 * which dispatches to text, data-variable, plug-in field, material, texture, geometry or
 * active-flag handlers. Materials and textures are made once in inactive holder containers under
 * the cache container and entered in the design map, so later elements reuse them. Data variables
 * get names from a per-process run number and counter, and the data plug-in of the scene receives
 * declarations and LINK or COPY assignments.
 */
#include "element_properties.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

#include "nuvutil/commands.hpp"

namespace {

// Shared by every instance and group of the plug-in.
std::string font_code;
// The run number is drawn at most once per process, so every name of this run shares one prefix.
bool run_number_drawn = false;
int run_number = 0;
// Grows across all elements and groups, so each new variable name within the run differs.
int variable_counter = 0;

// The data-variable function's "set the field name" code: the bytes read "LEIF" in memory.
const std::intptr_t field_name_code = ('F' << 24) | ('I' << 16) | ('E' << 8) | 'L';

// The run number comes from a generator of our own: the host's C generator is not reseeded.
int draw_run_number() {
    if (!run_number_drawn) {
        std::random_device seed;
        std::mt19937 generator(seed());
        // The range is 0 to RAND_MAX, both included.
        run_number = std::uniform_int_distribution<int>(0, RAND_MAX)(generator);
        run_number_drawn = true;
    }
    return run_number;
}

// Hands an operation and its text to the data-variable plug-in of this plug-in's scene.
void send_to_data_plugin(const char* operation, const std::string& text) {
    nuvutil::scene scene = nuvutil::scene::own();
    // Without a valid scene or a Quastor function on it the operation is dropped silently.
    if (!scene.valid()) return;
    nuvutil::function quastor;
    scene.get_function("Quastor", quastor);
    // The operation's text pointer itself is handed over as an integer.
    if (quastor.valid()) quastor.dispatcher(reinterpret_cast<std::intptr_t>(operation), text.c_str());
}

}  // namespace

void send_commands(std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        const char* reply = nullptr;
        // The host's reply is ignored; each command is sent once.
        _api__kolvane_send_command(command.c_str(), &reply);
    }
    // Clearing makes a reused element send only commands its new triples add.
    commands.clear();
}

bool host_font_is_default() {
    // The code is cached after the first non-empty answer; an empty answer is asked for again on
    // the next call.
    if (font_code.empty()) {
        font_code = nuvutil::font_code();
        if (font_code != "UTF_8" && font_code != "DEFAULT")
            std::clog << "Warning: unknown font code " << font_code << ", assuming UTF-8 or ascii." << std::endl;
    }
    return font_code == "DEFAULT";
}

element_properties::element_properties(property_context& context, bool host_font_default)
    : context_(context),
      host_font_default_(host_font_default),
      identifier_("Quastorlens", "identifier"),
      lorquin_locator_("lorquin", "locator"),
      trovisk_locator_("trovisk", "locator"),
      node_name_("Quastornode", "FieldName"),
      node_type_("Quastornode", "TypeStr"),
      form_name_("Quastorform", "FieldName") {}

void element_properties::applyProperties(ElementSource& source, Element& element) {
    std::string part, attribute, value;
    // The loop ends when the source has no further triple for this element.
    while (source.readTriple(part, attribute, value)) {
        // Converted once when either look says so: a second conversion would read the Latin-1
        // bytes as UTF-8 and turn each letter beyond ASCII into "?".
        if (host_font_is_default() || host_font_default_) value = nuvutil::to_latin1(value);
        if (attribute == "control") {
            // With part "P" and value "V" the query reads the element's container path followed by
            // "*FUNCTION*Cormant*in SET ON P SET V".
            nuvutil::query(nuvutil::object_ref(element.container) + "*FUNCTION*Cormant*in SET ON " + part + " SET " +
                           value);
        } else if (attribute == "minSpacing") {
            // atoi reads a leading number: "12px" gives 12, a non-number gives 0.
            element.minSpacing = static_cast<float>(std::atoi(value.c_str()));
        } else if (attribute == "padding") {
            element.padding = static_cast<float>(std::atoi(value.c_str()));
        } else if (attribute == "duration") {
            element.duration = std::atoi(value.c_str());
        } else if (attribute == "onEnter") {
            // onInside and onExit only collect here; onEnter is sent once the loop ends.
            element.onEnter.push_back(value);
        } else if (attribute == "onInside") {
            element.onInside.push_back(value);
        } else if (attribute == "onExit") {
            element.onExit.push_back(value);
        } else {
            // find, not [], so that a reused copy does not collect an entry per unknown name.
            const auto found = element.parts.find(part);
            nuvutil::container target = found != element.parts.end() ? found->second : nuvutil::container();
            // A part not in the copy may still name a design or holder in the design map or the
            // scene.
            if (!target.valid()) target = context_.findDesign(part);
            if (!target.valid()) context_.reportError("Part '" + part + "' not found");
            // An unfound part reaches setAttribute invalid, which returns false, so the failure is
            // also logged.
            if (!setAttribute(target, attribute, value)) std::clog << "property setting failed\n";
        }
    }
    send_commands(element.onEnter);
}

bool element_properties::setAttribute(const nuvutil::container& part, const std::string& attribute,
                                      const std::string& value) {
    if (!part.valid()) return false;
    if (attribute == "text") {
        nuvutil::set_text(value.c_str(), part);
    } else if (attribute == "QSVariable" || attribute == "QSVarCopy") {
        // QSVariable and QSVarCopy both copy the value rather than link it.
        data_variable(part, value, false);
    } else if (attribute == "QSVarLink") {
        data_variable(part, value, true);
    } else if (attribute == "id") {
        set_function_field(part, "Quastorlens", identifier_, value);
    } else if (attribute == "lorquin") {
        set_function_field(part, "lorquin", lorquin_locator_, value);
    } else if (attribute == "trovisk") {
        set_function_field(part, "trovisk", trovisk_locator_, value);
    } else if (attribute == "material") {
        set_material(part, value);
    } else if (attribute == "texture") {
        set_texture(part, value);
    } else if (attribute == "geometry") {
        // A value "cube" asks for the geometry "GEOM*cube".
        part.create_geometry(("GEOM*" + value).c_str());
    } else if (attribute == "active") {
        part.set_active(std::atoi(value.c_str()));
    } else {
        // An unknown attribute is reported but still counts as set.
        context_.reportError("Unrecognized attribute '" + attribute + "'");
    }
    return true;
}

void element_properties::set_function_field(const nuvutil::container& part, const char* plugin,
                                            nuvutil::plugin_parameter& field, const std::string& value) {
    nuvutil::function f;
    part.get_function(plugin, f);
    // The descriptor takes the text first, then set_params hands it to the part's function.
    field.set_text(value.c_str());
    f.set_params(field);
}

nuvutil::container element_properties::holder(const std::string& name, bool& is_new) {
    nuvutil::container found = context_.findDesign(name);
    // An existing container is returned as is; is_new tells the caller to create the resource only
    // once.
    is_new = !found.valid();
    if (!is_new) return found;
    nuvutil::container added;
    context_.cache_container().add_below(added);
    // Kept inactive under the cache container and entered in the design map, so the next value of
    // the same name finds it.
    added.set_active(0);
    added.set_name(name.c_str());
    context_.add_design(name, added);
    return added;
}

void element_properties::set_material(const nuvutil::container& part, const std::string& value) {
    bool is_new = false;
    // A value "red" uses the holder "MATERIAL_red".
    nuvutil::container h = holder("MATERIAL_" + value, is_new);
    if (is_new) h.create_material(("MATERIAL*" + value).c_str());
    nuvutil::material source, target;
    h.get_material(source);
    part.get_material(target);
    int lit = 0;
    // A part with a material has the holder's values copied into it; ambient, diffuse, emission,
    // specular, alpha and shininess follow only when the holder is lit.
    if (target.valid()) {
        float r = 0, g = 0, b = 0;
        source.get_color(r, g, b);
        source.get_enlighted(lit);
        target.set_color(r, g, b);
        target.set_enlighted(lit);
        if (lit != 0) {
            source.get_ambient(r, g, b);
            target.set_ambient(r, g, b);
            source.get_diffuse(r, g, b);
            target.set_diffuse(r, g, b);
            source.get_emission(r, g, b);
            target.set_emission(r, g, b);
            source.get_specular(r, g, b);
            target.set_specular(r, g, b);
            float alpha = 0, shininess = 0;
            source.get_alpha(alpha);
            target.set_alpha(alpha);
            source.get_shininess(shininess);
            target.set_shininess(shininess);
        }
    } else {
        source.get_enlighted(lit);
        // A part without a material takes the holder's, then its own material gets the holder's
        // lighting flag.
        part.set_material(source);
        part.get_material(target);
        target.set_enlighted(lit);
    }
}

void element_properties::set_texture(const nuvutil::container& part, const std::string& value) {
    bool is_new = false;
    nuvutil::container h = holder("IMAGE_" + value, is_new);
    nuvutil::texture made;
    if (is_new) {
        // A new holder takes the map and wrap types of the part's current texture; a holder found
        // again keeps the types it got when it was made.
        h.create_texture(("IMAGE*" + value).c_str());
        nuvutil::texture existing;
        part.get_texture(existing);
        if (existing.valid()) {
            h.get_texture(made);
            int type = 0;
            existing.get_map_type(type);
            made.set_map_type(type);
            existing.get_wrap_type(type);
            made.set_wrap_type(type);
        }
    }
    h.get_texture(made);
    part.set_texture(made);
}

void element_properties::data_variable(const nuvutil::container& part, const std::string& value, bool link) {
    nuvutil::function f;
    part.get_function("Quastornode", f);
    // A Quastornode function names an object variable; otherwise a Quastorform function is used,
    // created when missing.
    const bool object = f.valid();
    nuvutil::plugin_parameter* name_field = &node_name_;
    if (!object) {
        part.get_function("Quastorform", f);
        if (!f.valid()) {
            part.create_function("BUILT_IN*FUNCTION*Quastorform");
            part.get_function("Quastorform", f);
        }
        if (!f.valid()) return;
        name_field = &form_name_;
    }
    f.get_params(*name_field);
    std::string name = name_field->text() ? name_field->text() : "";
    // With run number 42 the prefix is "scroller_qs_object_42_".
    const std::string prefix = "scroller_qs_object_" + std::to_string(draw_run_number()) + "_";
    // A name without this run's prefix, including an empty one, is replaced: the first such
    // becomes "scroller_qs_object_42_0", and an object node also declares it as "Type:name={};".
    if (name.compare(0, prefix.size(), prefix) != 0) {
        name = prefix + std::to_string(variable_counter++);
        if (object) {
            f.get_params(node_type_);
            send_to_data_plugin("DATA", std::string(node_type_.text() ? node_type_.text() : "") + ":" + name + "={};");
        }
        // The new name goes into the function through the field-name code.
        f.dispatcher(field_name_code, name.c_str());
    }
    const std::string assignment = name + "=" + value + ";";
    if (link) {
        // A link sends "name=value;" as LINK.
        send_to_data_plugin("LINK", assignment);
    } else {
        // A copy first removes any link with "~name;", then sends the assignment as COPY.
        send_to_data_plugin("LINK", "~" + name + ";");
        send_to_data_plugin("COPY", assignment);
    }
}
