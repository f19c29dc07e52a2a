// The plug-in classes the host knows (see class_table.hpp). Host thread only.
#include "class_table.hpp"

#include "nuv/host.h"

namespace nuvhost {

class_table::class_table() {
    // Every table, new or cleared, starts with the Text class.
    define_text();
}

plugin_entry* class_table::find(std::string const& name) {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

void class_table::define(plugin_class cls, std::vector<field_info> fields) {
    // Offsets start one slot in, as add_parameter does: with two fields the offsets are 1 and 2
    // slots and the block 3 slots.
    int offset = NUV_SLOT_SIZE;
    for (auto& f : fields) {
        f.byte_offset = offset;
        offset += NUV_SLOT_SIZE;
    }
    cls.fields = std::move(fields);
    cls.block_size = offset;
    // A type of 0 becomes 2.
    cls.type = cls.type ? cls.type : 2;
    // Defining a name again replaces its info.
    classes_[cls.name].info = std::move(cls);
}

void class_table::begin_registration(std::string const& name) {
    plugin_entry& e = classes_[name];
    // The entry is reset, so a second registration keeps nothing from the first.
    e = plugin_entry();
    e.info.name = name;
    e.info.block_size = NUV_SLOT_SIZE;
    registering_ = name;
}

plugin_entry* class_table::registering() {
    return find(registering_);
}

void class_table::forget_registering() {
    registering_.clear();
}

std::vector<void*> class_table::libraries() const {
    std::vector<void*> libraries;
    for (auto const& c : classes_)
        if (c.second.info.library) libraries.push_back(c.second.info.library);
    return libraries;
}

void class_table::clear() {
    classes_.clear();
    registering_.clear();
    define_text();
}

void class_table::define_text() {
    field_info text;
    text.name = "text";
    text.data_type = NUV_STRING;
    // The Text class's one field holds a string of length 256.
    text.string_length = 256;
    plugin_class cls;
    cls.name = "Text";
    define(std::move(cls), {text});
}

}  // namespace nuvhost
