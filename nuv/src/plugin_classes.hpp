// The plug-in classes the host knows: each loaded or built-in plug-in's registration and field
// table with the entry points of its library, held by the host state under the class name.
// Host thread only.
#pragma once

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <string>

namespace nuvhost {

struct entry_points {
    nuv_plugin_init_function init_function = nullptr;
    nuv_plugin_changed_callback changed = nullptr;
    nuv_plugin_block_entry per_field = nullptr;
    nuv_plugin_exec_action action = nullptr;
    nuv_plugin_block_entry gui_status = nullptr;
    nuv_plugin_block_entry new_geom = nullptr;
    nuv_plugin_block_entry cleanup = nullptr;
};

struct plugin_entry {
    plugin_class info;
    entry_points entries;
};

// The class of that name; nullptr when none is known.
plugin_entry* find_entry(std::string const& name);
// The class's field of that name, or at that byte offset; nullptr when it has none.
field_info const* field_by_name(plugin_class const& cls, std::string const& name);
field_info const* field_at(plugin_class const& cls, int offset);

}  // namespace nuvhost
