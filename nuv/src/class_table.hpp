// The plug-in classes the host knows, by name: the built-in ones (among them "Text", which is
// always there) and those a library registers in its PLUGIN_INIT, with the one being registered
// while that runs. Owned by the host state; host thread only.
#pragma once

#include "plugin_classes.hpp"

#include "nuv/stand_in.hpp"

#include <map>
#include <string>
#include <vector>

namespace nuvhost {

class class_table {
public:
    class_table();
    class_table(class_table const&) = delete;
    class_table& operator=(class_table const&) = delete;

    // The class of that name; nullptr when none is known.
    plugin_entry* find(std::string const& name);
    // Defines a class the host itself offers, its fields laid out one slot each after the
    // user-data slot; its registration replaces that of any class of that name.
    void define(plugin_class cls, std::vector<field_info> fields);
    // Starts a registration: a fresh class of that name in place of any old one, with only the
    // user-data slot; the registration calls that follow fill in registering().
    void begin_registration(std::string const& name);
    // The class being registered; nullptr when none is.
    plugin_entry* registering();
    // Forgets which class is being registered, before a library's PLUGIN_INIT runs.
    void forget_registering();
    // The libraries the classes were loaded from.
    std::vector<void*> libraries() const;
    // Forgets every class but "Text".
    void clear();

private:
    void define_text();

    std::map<std::string, plugin_entry> classes_;
    std::string registering_;
};

}  // namespace nuvhost
