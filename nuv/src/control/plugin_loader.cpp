// Loading plug-in libraries: dlopen with RTLD_NOW | RTLD_LOCAL, PLUGIN_INIT run once to register
// the class, then the class's entry points looked up in the library. Host thread only.
#include "nuv/stand_in.hpp"

#include "host_state.hpp"
#include "journal_text.hpp"

#include <dlfcn.h>

namespace nuvhost {

// Returns the registered class's name. On failure it returns an empty string, puts the reason in
// error when error is given, and closes the library if it had been opened.
std::string load_plugin(std::string const& path, std::string* error) {
    auto fail_with = [&](std::string const& why) {
        if (error) *error = why;
        return std::string();
    };
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Binding every import at load, the loader names the first host function it lacks.
        const std::string why = text_or(dlerror());
        const std::string mark = "undefined symbol: ";
        const std::size_t at = why.find(mark);
        if (at == std::string::npos) return fail_with(why);
        // The name is cut at the first space, tab, newline or parenthesis, so "undefined symbol:
        // nuvFoo (x)" gives "nuvFoo".
        std::string name = why.substr(at + mark.size());
        name = name.substr(0, name.find_first_of(" \t\n("));
        return fail_with(path + ": the plug-in needs the host function " + name + ", which this host does not offer");
    }
    auto init = reinterpret_cast<nuv_plugin_init>(dlsym(library, "PLUGIN_INIT"));
    if (!init) {
        dlclose(library);
        return fail_with(path + ": no PLUGIN_INIT");
    }
    // Clearing the registration first means a PLUGIN_INIT that registers nothing is caught, rather
    // than picking up a class registered earlier.
    host().classes.forget_registering();
    // PLUGIN_INIT runs with -1 as the caller, since no instance exists yet.
    as_caller(-1, [&] { return init(); });
    plugin_entry* entry = host().classes.registering();
    if (!entry) {
        dlclose(library);
        return fail_with(path + ": PLUGIN_INIT registered no plug-in");
    }
    entry->info.library = library;
    entry_points& e = entry->entries;
    // Each of these entry points is optional: a symbol the library lacks leaves its entry null,
    // and the driver then skips that call or returns false.
    e.init_function = reinterpret_cast<nuv_plugin_init_function>(dlsym(library, "PLUGIN_INIT_FUNCTION"));
    e.changed = reinterpret_cast<nuv_plugin_changed_callback>(dlsym(library, "PLUGIN_CHANGED_CALLBACK"));
    e.per_field = reinterpret_cast<nuv_plugin_block_entry>(dlsym(library, "PLUGIN_EXEC_PER_FIELD"));
    e.action = reinterpret_cast<nuv_plugin_exec_action>(dlsym(library, "PLUGIN_EXEC_ACTION"));
    e.gui_status = reinterpret_cast<nuv_plugin_block_entry>(dlsym(library, "PLUGIN_GUI_STATUS"));
    e.new_geom = reinterpret_cast<nuv_plugin_block_entry>(dlsym(library, "PLUGIN_NEW_GEOM"));
    e.cleanup = reinterpret_cast<nuv_plugin_block_entry>(dlsym(library, "PLUGIN_CLEANUP_FUNCTION"));
    return entry->info.name;
}

plugin_class const* find_class(std::string const& plugin) {
    plugin_entry* entry = find_entry(plugin);
    return entry ? &entry->info : nullptr;
}

}  // namespace nuvhost
