// Applies an element's (part, attribute, value) triples to its copy of the design: element-wide
// settings, the host commands of the element's life, the control-object command, and attributes
// of named parts (text, data variables, plug-in fields, material, texture, geometry, active flag).
// Host thread only.
#pragma once

#include <string>
#include <vector>

#include "element.hpp"
#include "element_source.hpp"
#include "nuvutil/objects.hpp"
#include "nuvutil/plugin_parameter.hpp"

// What the properties need of the Scroller and of the scroll group that applies them.
class property_context {
public:
    // A design or holder container by name: the design map, then the scene; invalid when none.
    virtual nuvutil::container findDesign(const std::string& name) = 0;
    // Enters a container in the design map.
    virtual void add_design(const std::string& name, const nuvutil::container& c) = 0;
    // The container under which idle copies and holders are kept.
    virtual nuvutil::container cache_container() = 0;
    // Shows the text to the operator (only while the host is not on air).
    virtual void reportError(const std::string& text) = 0;

protected:
    ~property_context() = default;
};

// Whether the host's font code is "DEFAULT" (texts then go to it as Latin-1). The code is asked
// for while it is empty; an unknown one is warned about on the log stream.
bool host_font_is_default();

// Sends each command to the host exactly as written, in order, then empties the list.
void send_commands(std::vector<std::string>& commands);

class element_properties {
public:
    // Binds the field descriptors; the host must know the plug-ins by then. `host_font_default`:
    // the group's own look at the host's font code found "DEFAULT".
    element_properties(property_context& context, bool host_font_default);

    // Reads and applies every triple of the element at hand (the last read hands the element
    // back to its producer), then runs and empties the element's onEnter commands. A value goes
    // to the host as Latin-1 when the host's font code (host_font_is_default) or the group's
    // look at it says "DEFAULT", converted once.
    void applyProperties(ElementSource& source, Element& element);
    // Sets one attribute of a part from a value already in the host's text (applyProperties
    // converts it); false only when the part is not valid.
    bool setAttribute(const nuvutil::container& part, const std::string& attribute, const std::string& value);

private:
    nuvutil::container holder(const std::string& name, bool& is_new);
    void set_function_field(const nuvutil::container& part, const char* plugin, nuvutil::plugin_parameter& field,
                            const std::string& value);
    void set_material(const nuvutil::container& part, const std::string& value);
    void set_texture(const nuvutil::container& part, const std::string& value);
    void data_variable(const nuvutil::container& part, const std::string& value, bool link);

    property_context& context_;
    const bool host_font_default_;
    nuvutil::plugin_parameter identifier_;
    nuvutil::plugin_parameter lorquin_locator_;
    nuvutil::plugin_parameter trovisk_locator_;
    nuvutil::plugin_parameter node_name_;
    nuvutil::plugin_parameter node_type_;
    nuvutil::plugin_parameter form_name_;
};
