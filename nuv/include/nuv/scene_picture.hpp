// A picture of the stand-in's scene that a person can open in a browser: every shown container
// (active, under active parents) that draws a shape of its own, at its place in the scene, with
// its text and the bounding box of that shape, as an SVG document. Taken from the scene as it stands; host
// thread only, like the rest of the controlling side.
#pragma once

#include <string>
#include <vector>

namespace nuvhost {

// A container that the scene shows, placed in scene units (x to the right, y up). Rotation and
// center are not applied, as for bounding boxes.
struct shown_shape {
    int container = -1;
    std::string name;
    std::string text;                         // its "Text" geometry's text; "" when it has none
    float origin[2] = {0, 0};                 // where its own (0, 0) lies in the scene
    float scale[2] = {1, 1};                  // its scaling together with its parents'
    float low[2] = {0, 0}, high[2] = {0, 0};  // the box of its own shape in the scene
};

// The shown shapes of every scene, in scene order.
std::vector<shown_shape> shown_shapes();

// A rectangle of the scene; empty until something is added.
struct picture_area {
    bool empty = true;
    float low[2] = {0, 0}, high[2] = {0, 0};
    void add(float const low_corner[2], float const high_corner[2]);
    void add(picture_area const& other);
};

struct scene_picture {
    std::vector<shown_shape> shapes;
    picture_area area;  // what the shapes cover
    int field = 0;      // the retrace counter when it was taken
};

scene_picture take_picture();

// The picture as a standalone SVG document showing the frame (scene units, one to a pixel, with
// a margin round it); pictures of a sequence share one frame so that they line up. Texts are
// written as valid UTF-8 XML whatever bytes the scene holds.
std::string svg_document(scene_picture const& picture, picture_area const& frame);

}  // namespace nuvhost
