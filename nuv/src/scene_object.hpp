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
    pool_item,
    alpha,
    key,
    mask,
    mask_target,
    expert,
    clipper,
    clipper_target,
    window_mask,
    light,
    font,
    geomod,
    georef,
    sensor,
    viewport
};

// A value the value store keeps: a number (ints, floats, doubles and handles alike) or a text.
struct stored_value {
    double number = 0;
    std::string text;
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
    // The value store: what a get_/set_ pair of the host interface keeps, under the pair's key
    // (with the values of its key parameters, "scene_s2v_pos[2]"); counters of actions.
    std::map<std::string, std::vector<stored_value>> values;
    int changes = 0;  // values set so far: a georef's change id
    // Parts of other kinds an object holds by key ("alpha", "texture[2]", "geomod[65]").
    std::map<std::string, int> parts;
    std::shared_ptr<instance> inst;  // geometry and function
    int stage = -1;
    int animation = -1;
    int code = 0;
    bool projector = false, projection_target = false;
    int camera = -1, light = -1;
    std::vector<int> keyframes;
    std::vector<int> channels;
    std::vector<int> directors;
    std::vector<int> scene_functions;
};

}  // namespace nuvhost
