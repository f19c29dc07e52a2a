// Looking up the plug-in classes and their fields (see plugin_classes.hpp). Host thread only.
#include "plugin_classes.hpp"

#include "host_state.hpp"

namespace nuvhost {

plugin_entry* find_entry(std::string const& name) {
    return host().classes.find(name);
}

field_info const* field_by_name(plugin_class const& cls, std::string const& name) {
    for (auto const& f : cls.fields)
        if (f.name == name) return &f;
    return nullptr;
}

field_info const* field_at(plugin_class const& cls, int offset) {
    for (auto const& f : cls.fields)
        if (f.byte_offset == offset) return &f;
    return nullptr;
}

}  // namespace nuvhost
