// A plug-in instance and its data block: the user-data word, then one pointer-sized slot per
// field, with the host-held texts that STRING and FILE slots point at. Owned by the geometry or
// function object it belongs to; host thread only.
#pragma once

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nuvhost {

// One plug-in instance: its data block (pointer-sized slots, zeroed) and the host-held texts
// that its STRING and FILE slots point at.
struct instance {
    std::string plugin;
    std::vector<void*> slots;
    std::map<int, std::string> texts;
    bool cleaned = false;
    void* block() { return slots.data(); }
};

bool is_text_type(int type);
// Stores a text in an instance's slot: the slot points at a host-held copy cut to the field's
// length.
void store_text(instance& in, field_info const& f, const char* text);
void* slot_address(instance& in, int offset);
// A new instance of the class: every slot zero, every text field empty.
std::shared_ptr<instance> new_instance(plugin_class const& cls);
// A copy with texts of its own, for a copied container; never driven.
std::shared_ptr<instance> copy_instance(instance const& from);

}  // namespace nuvhost
