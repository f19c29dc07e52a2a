// Plug-in instances and their data blocks (see data_block.hpp). Host thread only.
#include "data_block.hpp"

#include <algorithm>
#include <cstring>

namespace nuvhost {

bool is_text_type(int type) {
    return type == NUV_STRING || type == NUV_FILE;
}

// The text is cut to the field's string length, and a negative length counts as 0; for example,
// length 4 and "hello" store "hell". Texts are keyed by byte offset. The slot at offset divided by
// the slot size is pointed at the held string again on every store.
void store_text(instance& in, field_info const& f, const char* text) {
    std::size_t length = text ? strnlen(text, static_cast<std::size_t>(std::max(f.string_length, 0))) : 0;
    std::string& held = in.texts[f.byte_offset];
    held.assign(text ? text : "", length);
    in.slots[static_cast<std::size_t>(f.byte_offset / NUV_SLOT_SIZE)] = const_cast<char*>(held.c_str());
}

void* slot_address(instance& in, int offset) {
    return &in.slots[static_cast<std::size_t>(offset / NUV_SLOT_SIZE)];
}

std::shared_ptr<instance> new_instance(plugin_class const& cls) {
    auto in = std::make_shared<instance>();
    in->plugin = cls.name;
    // There is always at least one slot, even when the class's block size is smaller than a slot.
    in->slots.assign(static_cast<std::size_t>(std::max(cls.block_size, NUV_SLOT_SIZE) / NUV_SLOT_SIZE), nullptr);
    for (auto const& f : cls.fields)
        if (is_text_type(f.data_type)) store_text(*in, f, "");
    return in;
}

std::shared_ptr<instance> copy_instance(instance const& from) {
    // The copied slots still point into the source's texts. Below, the user-data word is cleared
    // and each text slot is pointed at the copy's own string.
    auto in = std::make_shared<instance>(from);
    in->cleaned = true;  // a copy of a loaded plug-in's instance is never driven
    in->slots[0] = nullptr;
    for (auto& t : in->texts)
        in->slots[static_cast<std::size_t>(t.first / NUV_SLOT_SIZE)] = const_cast<char*>(t.second.c_str());
    return in;
}

}  // namespace nuvhost
