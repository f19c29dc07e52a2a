// A scene for the Scroller tests: "main" with a container "Designs" holding one design of the
// given name, whose part "txt" has a text geometry; the design is 100 by 20 units, or, without a
// given size, as large as the host measures its text.
#pragma once

#include "nuv/stand_in.hpp"

#include <string>

struct design_scene {
    int scene, designs, design, txt;

    explicit design_scene(const std::string& design_name, bool given_size = true) {
        nuvhost::reset();
        scene = nuvhost::add_scene("main");
        designs = nuvhost::add_container(scene, "Designs");
        design = nuvhost::add_container(designs, design_name);
        txt = nuvhost::add_container(design, "txt");
        nuvhost::add_geometry(txt, "Text");
        const float box[6] = {0, 0, 0, 100, 20, 0};
        if (given_size) nuvhost::set_bounding_box(design, box);
    }
};
