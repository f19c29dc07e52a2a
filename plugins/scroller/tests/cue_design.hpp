// The element-actions plug-in "Vellacue" as the host stand-in offers it, and a cue on a
// container: at the container's on-inside moment the director "In" goes from tag a to tag b; with
// an after-delay action, `delay` fields later the director "Out" goes from c to d. Define the
// plug-in before a Scroller is made: its element actions look the fields up once.
#pragma once

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <string>

inline void define_vellacue() {
    const int s = NUV_STRING, i = NUV_INT;
    nuvhost::define_builtin("Vellacue", {{"DELAY", i, 0, 0, 0},
                                         {"ON_INSIDE_ACTION", i, 0, 0, 0},
                                         {"ON_INSIDE_DIRECTOR", s, 0, 32, 0},
                                         {"ON_INSIDE_TAG_FROM", s, 0, 32, 0},
                                         {"ON_INSIDE_TAG_TO", s, 0, 32, 0},
                                         {"AFTER_DELAY_ACTION", i, 0, 0, 0},
                                         {"AFTER_DELAY_DIRECTOR", s, 0, 32, 0},
                                         {"AFTER_DELAY_TAG_FROM", s, 0, 32, 0},
                                         {"AFTER_DELAY_TAG_TO", s, 0, 32, 0}});
}

// Gives the container its Vellacue function; returns the function.
inline int add_cue(int container, int after_delay_action, int delay, std::string const& out = "Out") {
    const int cue = nuvhost::add_function(container, "Vellacue");
    nuvhost::set_text_field(cue, "ON_INSIDE_DIRECTOR", "In");
    nuvhost::set_text_field(cue, "ON_INSIDE_TAG_FROM", "a");
    nuvhost::set_text_field(cue, "ON_INSIDE_TAG_TO", "b");
    nuvhost::set_text_field(cue, "AFTER_DELAY_DIRECTOR", out);
    nuvhost::set_text_field(cue, "AFTER_DELAY_TAG_FROM", "c");
    nuvhost::set_text_field(cue, "AFTER_DELAY_TAG_TO", "d");
    nuvhost::set_int_field(cue, "AFTER_DELAY_ACTION", after_delay_action);
    nuvhost::set_int_field(cue, "DELAY", delay);
    return cue;
}

// The command that starts a director from one tag to another in the scene.
inline std::string director_command(int scene, std::string const& director, std::string const& from,
                                    std::string const& to) {
    return "0 #" + std::to_string(scene) + "*STAGE*DIRECTOR*" + director + " GOTO_VOLN $" + from + " $" + to;
}
