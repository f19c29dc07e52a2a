// What a container covers, as a renderer would measure it: the box of a text and of a
// container's whole content. Read by the bounding-box call, the scene print and the pictures;
// host thread only.
#pragma once

#include <string>

namespace nuvhost {

// What a container's content covers in its own coordinates, as a renderer measures it: its own
// shape (the box a test gave it, else the box of its "Text" geometry's text) together with the
// boxes of its active children, each scaled by the child's scaling and moved by its position.
// Rotation and center are not applied. Empty when nothing is drawn.
struct extent {
    bool any = false;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    void add(const float lo[3], const float hi[3]) {
        for (int i = 0; i < 3; ++i) {
            low[i] = any ? std::min(low[i], lo[i]) : lo[i];
            high[i] = any ? std::max(high[i], hi[i]) : hi[i];
        }
        any = true;
    }
};

// A text's box: each character (UTF-8 code point) advances by text_advance; the first line
// stands on y = 0 and reaches text_line_height up, each further line lies one line height lower.
extent text_extent(std::string const& text);
extent extent_of(int container);

}  // namespace nuvhost
