// The one host's state: the object table (object_table.hpp) beside the plug-in classes, the
// record and the settings tests control. One per process (the C interface has no context); host
// thread only.
#pragma once

#include "object_table.hpp"
#include "plugin_classes.hpp"

#include "nuv/stand_in.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nuvhost {

struct host_state {
    object_table objects;
    std::map<std::string, plugin_entry> classes;
    std::string registering;
    std::vector<int> instances;  // loaded plug-ins' instances in creation order
    int current = -1;
    int retrace = 0;
    bool on_air = false;
    std::map<std::string, std::string> replies;
    bool answer_ff = false;
    std::string last_reply;
    int unproject_result = 0;
    float unproject_xyz[3] = {0, 0, 0};
    std::set<std::string> failing;
    std::map<std::string, int> pools;
    std::map<int, std::map<std::string, int>> pool_items;
    int next_sensor = 1;
    record rec;
    host_state() { define_text(); }
    void define_text() {
        field_info text;
        text.name = "text";
        text.data_type = NUV_STRING;
        text.string_length = 256;
        plugin_class cls;
        cls.name = "Text";
        define(std::move(cls), {text});
    }
    void define(plugin_class cls, std::vector<field_info> fields) {
        int offset = NUV_SLOT_SIZE;
        for (auto& f : fields) {
            f.byte_offset = offset;
            offset += NUV_SLOT_SIZE;
        }
        cls.fields = std::move(fields);
        cls.block_size = offset;
        cls.type = cls.type ? cls.type : 2;
        classes[cls.name].info = std::move(cls);
    }
};

host_state& host();

// Whether a test made the named host function fail (fail()).
bool failing(const char* function);
// The table's lookups and make(), as the host interface uses them on the one host's objects.
object* find(int handle, kind k);
object* any_object(int handle);
int make(kind k);

// Runs an entry point with the instance as the caller.
template <class F>
int as_caller(int instance_handle, F&& call) {
    int previous = host().current;
    host().current = instance_handle;
    int result = call();
    host().current = previous;
    return result;
}

}  // namespace nuvhost
