// A picture of the stand-in's scene that a person can open in a browser: every shown container
// (active, under active parents) that draws a shape of its own, at its place in the scene, with
// its text, as an SVG document; on request with the bounding box of each shape, and with what a
// container shows clipped to that container's region. A sequence of pictures also makes one
// contact sheet, the pictures one below the other. Taken from the scene as it stands; host thread
// only, like the rest of the controlling side.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace nuvhost {

// A rectangle of the scene; empty until something is added.
struct picture_area {
    bool empty = true;
    float low[2] = {0, 0}, high[2] = {0, 0};
    void add(float const low_corner[2], float const high_corner[2]);
    void add(picture_area const& other);
};

// How pictures are drawn: whether each shape shows its bounding box, and which containers clip
// what they and the containers inside them show to their own box (a container without a box of
// its own clips nothing).
struct picture_options {
    bool boxes = false;
    std::set<int> clipping;
};

// A container that the scene shows, placed in scene units (x to the right, y up). Rotation and
// center are not applied, as for bounding boxes.
struct shown_shape {
    int container = -1;
    std::string name;
    std::string text;                         // its "Text" geometry's text; "" when it has none
    float origin[2] = {0, 0};                 // where its own (0, 0) lies in the scene
    float scale[2] = {1, 1};                  // its scaling together with its parents'
    float low[2] = {0, 0}, high[2] = {0, 0};  // the box of its own shape in the scene
    bool clips = false;                       // its box is a region that clips (picture_options)
    std::vector<std::size_t> clipped_by;      // the regions (scene_picture::regions) it is drawn within
};

// The shown shapes of every scene, in scene order, without clipping.
std::vector<shown_shape> shown_shapes();

struct scene_picture {
    std::vector<shown_shape> shapes;    // shapes a region hides whole are left out
    std::vector<picture_area> regions;  // the clipping regions, in the scene
    picture_area area;                  // what the shapes show, within their regions
    int field = 0;                      // the retrace counter when it was taken
};

scene_picture take_picture(picture_options const& options = picture_options());

// The picture as a standalone SVG document showing the frame (scene units, one to a pixel, with
// a margin round it); pictures of a sequence share one frame so that they line up. Texts are
// written as valid UTF-8 XML whatever bytes the scene holds. A clipping region is drawn as a
// band, so that what it clips shows where it ends.
std::string svg_document(scene_picture const& picture, picture_area const& frame,
                         picture_options const& options = picture_options());

// The pictures of a sequence in one SVG document, one below the other in the order given, each
// in the shared frame and titled with its field.
std::string contact_sheet(std::vector<scene_picture> const& pictures, picture_area const& frame,
                          picture_options const& options = picture_options());

}  // namespace nuvhost
