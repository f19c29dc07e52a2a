// The one host's state: the object table, where every scene, container, geometry, function,
// transformation, material, texture, stage and director lives under a handle that is never
// reused (so a stale handle stays invalid for good), beside the plug-in classes, the record and
// the settings tests control. One per process (the C interface has no context); host thread only.
#pragma once

#include "data_block.hpp"
#include "plugin_classes.hpp"

#include "nuv/stand_in.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nuvhost {

enum class kind {
    scene,
    container,
    geometry,
    function,
    position,
    rotation,
    scaling,
    center,
    material,
    texture,
    stage,
    director,
    animation,
    channel,
    clock,
    image,
    keyframe,
    camera,
    pool_item
};

struct object {
    kind k;
    bool alive = true;
    std::string name;
    bool named = true;
    bool active = true;
    int parent = -1;  // container; -1 for a top-level container
    int scene = -1;
    int owner = -1;             // the container of a geometry, function or transformation
    std::vector<int> children;  // containers (of a container or a scene)
    int geometry = -1, position = -1, rotation = -1, scaling = -1, center = -1;
    int material = -1, texture = -1;
    std::vector<int> functions;
    bool has_box = false;
    float box[6] = {0, 0, 0, 0, 0, 0};
    float xyz[3] = {0, 0, 0};
    std::map<std::string, std::vector<float>> properties;  // material and texture values
    std::shared_ptr<instance> inst;                        // geometry and function
    int stage = -1;
    int animation = -1;
    double seconds = 0;
    int code = 0;
    bool projector = false, projection_target = false;
    int mask = 0;
    float fov = 0;
    int camera = -1;
    std::vector<int> channels;
    std::vector<int> directors;
    std::vector<int> scene_functions;
};

struct host_state {
    std::map<int, object> objects;
    int next_handle = 1;
    std::vector<int> scenes;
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
// The live object under the handle, of that kind; nullptr for a stale, unknown or other one.
object* find(int handle, kind k);
// The live object under the handle, of any kind.
object* any_object(int handle);
// A new object of that kind under the next handle.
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
