#include "element_properties.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

#include "nuvutil/commands.hpp"

namespace {

// Shared by every instance and group of the plug-in.
std::string fontCode;
bool runNumberDrawn = false;
int runNumber = 0;
int variableCounter = 0;

// The data-variable function's "set the field name" code: the bytes read "LEIF" in memory.
const std::intptr_t fieldNameCode = ('F' << 24) | ('I' << 16) | ('E' << 8) | 'L';

// The run number comes from a generator of our own: the host's C generator is not reseeded.
int drawRunNumber() {
    if (!runNumberDrawn) {
        std::random_device seed;
        std::mt19937 generator(seed());
        runNumber = std::uniform_int_distribution<int>(0, RAND_MAX)(generator);
        runNumberDrawn = true;
    }
    return runNumber;
}

// Hands an operation and its text to the data-variable plug-in of this plug-in's scene.
void sendToDataPlugin(const char* operation, const std::string& text) {
    nuvutil::scene scene = nuvutil::scene::own();
    if (!scene.valid()) return;
    nuvutil::function quastor;
    scene.get_function("Quastor", quastor);
    if (quastor.valid()) quastor.dispatcher(reinterpret_cast<std::intptr_t>(operation), text.c_str());
}

}  // namespace

void sendCommands(std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        const char* reply = nullptr;
        _api__kolvane_send_command(command.c_str(), &reply);
    }
    commands.clear();
}

bool hostFontIsDefault() {
    if (fontCode.empty()) {
        fontCode = nuvutil::font_code();
        if (fontCode != "UTF_8" && fontCode != "DEFAULT")
            std::clog << "Warning: unknown font code " << fontCode << ", assuming UTF-8 or ascii." << std::endl;
    }
    return fontCode == "DEFAULT";
}

ElementProperties::ElementProperties(PropertyContext& context)
    : context_(context),
      identifier_("Quastorlens", "identifier"),
      lorquinLocator_("lorquin", "locator"),
      troviskLocator_("trovisk", "locator"),
      nodeName_("Quastornode", "FieldName"),
      nodeType_("Quastornode", "TypeStr"),
      formName_("Quastorform", "FieldName") {}

void ElementProperties::applyProperties(ElementSource& source, Element& element) {
    std::string part, attribute, value;
    while (source.readTriple(part, attribute, value)) {
        if (hostFontIsDefault()) value = nuvutil::to_latin1(value);
        if (attribute == "control") {
            nuvutil::query(nuvutil::object_ref(element.container) + "*FUNCTION*Cormant*in SET ON " + part + " SET " +
                           value);
        } else if (attribute == "minSpacing") {
            element.minSpacing = static_cast<float>(std::atoi(value.c_str()));
        } else if (attribute == "padding") {
            element.padding = static_cast<float>(std::atoi(value.c_str()));
        } else if (attribute == "duration") {
            element.duration = std::atoi(value.c_str());
        } else if (attribute == "onEnter") {
            element.onEnter.push_back(value);
        } else if (attribute == "onInside") {
            element.onInside.push_back(value);
        } else if (attribute == "onExit") {
            element.onExit.push_back(value);
        } else {
            // find, not [], so that a reused copy does not collect an entry per unknown name.
            const auto found = element.parts.find(part);
            nuvutil::container target = found != element.parts.end() ? found->second : nuvutil::container();
            if (!target.valid()) target = context_.findDesign(part);
            if (!target.valid()) context_.reportError("Part '" + part + "' not found");
            if (!setAttribute(target, attribute, value)) std::clog << "property setting failed\n";
        }
    }
    sendCommands(element.onEnter);
}

bool ElementProperties::setAttribute(const nuvutil::container& part, const std::string& attribute,
                                     const std::string& value) {
    if (!part.valid()) return false;
    if (attribute == "text") {
        nuvutil::set_text(value.c_str(), part);
    } else if (attribute == "QSVariable" || attribute == "QSVarCopy") {
        dataVariable(part, value, false);
    } else if (attribute == "QSVarLink") {
        dataVariable(part, value, true);
    } else if (attribute == "id") {
        setFunctionField(part, "Quastorlens", identifier_, value);
    } else if (attribute == "lorquin") {
        setFunctionField(part, "lorquin", lorquinLocator_, value);
    } else if (attribute == "trovisk") {
        setFunctionField(part, "trovisk", troviskLocator_, value);
    } else if (attribute == "material") {
        setMaterial(part, value);
    } else if (attribute == "texture") {
        setTexture(part, value);
    } else if (attribute == "geometry") {
        part.create_geometry(("GEOM*" + value).c_str());
    } else if (attribute == "active") {
        part.set_active(std::atoi(value.c_str()));
    } else {
        context_.reportError("Unrecognized attribute '" + attribute + "'");
    }
    return true;
}

void ElementProperties::setFunctionField(const nuvutil::container& part, const char* plugin,
                                         nuvutil::plugin_parameter& field, const std::string& value) {
    nuvutil::function f;
    part.get_function(plugin, f);
    field.set_text(value.c_str());
    f.set_params(field);
}

nuvutil::container ElementProperties::holder(const std::string& name, bool& isNew) {
    nuvutil::container found = context_.findDesign(name);
    isNew = !found.valid();
    if (!isNew) return found;
    nuvutil::container added;
    context_.cacheContainer().add_below(added);
    added.set_active(0);
    added.set_name(name.c_str());
    context_.addDesign(name, added);
    return added;
}

void ElementProperties::setMaterial(const nuvutil::container& part, const std::string& value) {
    bool isNew = false;
    nuvutil::container h = holder("MATERIAL_" + value, isNew);
    if (isNew) h.create_material(("MATERIAL*" + value).c_str());
    nuvutil::material source, target;
    h.get_material(source);
    part.get_material(target);
    int lit = 0;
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
        part.set_material(source);
        part.get_material(target);
        target.set_enlighted(lit);
    }
}

void ElementProperties::setTexture(const nuvutil::container& part, const std::string& value) {
    bool isNew = false;
    nuvutil::container h = holder("IMAGE_" + value, isNew);
    nuvutil::texture made;
    if (isNew) {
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

void ElementProperties::dataVariable(const nuvutil::container& part, const std::string& value, bool link) {
    nuvutil::function f;
    part.get_function("Quastornode", f);
    const bool object = f.valid();
    nuvutil::plugin_parameter* nameField = &nodeName_;
    if (!object) {
        part.get_function("Quastorform", f);
        if (!f.valid()) {
            part.create_function("BUILT_IN*FUNCTION*Quastorform");
            part.get_function("Quastorform", f);
        }
        if (!f.valid()) return;
        nameField = &formName_;
    }
    f.get_params(*nameField);
    std::string name = nameField->text() ? nameField->text() : "";
    const std::string prefix = "scroller_qs_object_" + std::to_string(drawRunNumber()) + "_";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        name = prefix + std::to_string(variableCounter++);
        if (object) {
            f.get_params(nodeType_);
            sendToDataPlugin("DATA", std::string(nodeType_.text() ? nodeType_.text() : "") + ":" + name + "={};");
        }
        f.dispatcher(fieldNameCode, name.c_str());
    }
    const std::string assignment = name + "=" + value + ";";
    if (link) {
        sendToDataPlugin("LINK", assignment);
    } else {
        sendToDataPlugin("LINK", "~" + name + ";");
        sendToDataPlugin("COPY", assignment);
    }
}
