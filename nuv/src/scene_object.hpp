// What the host's scene is made of: the kinds of object and the data one object holds (names,
// links to other objects by handle, values, the plug-in instance of a geometry or function).
// Each lives in the object table (object_table.hpp); host thread only.
#pragma once

#include "data_block.hpp"

#include <map>
#include <memory>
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

}  // namespace nuvhost
