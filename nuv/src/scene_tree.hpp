// The scene tree's edits: where a container sits among its siblings, new containers, placing,
// unlinking, deleting and deep-copying containers, and attaching geometries and functions.
// Host thread only.
#pragma once

#include "host_state.hpp"

#include <string>
#include <vector>

namespace nuvhost {

// The container list a container sits in: its parent's children or its scene's top level.
std::vector<int>* siblings_of(int container);
void unlink(int container);
// Gives the container and everything below it that scene.
void set_scene_below(int container, int scene);
// Whether place() takes the reference and mode: a container with 1, 2 or 3, a scene with 3.
bool placeable(int reference, int mode);
// Places an unlinked container relative to the reference by mode (1 after, 2 before, 3 first
// child; a scene as reference takes mode 3 as its first top-level container).
bool place(int container, int reference, int mode);
// A container with its four transformations, in no list yet.
int new_container(std::string const& name);
// Marks the container, everything below it and what they hold as gone.
void kill(int container);
// Gives the container a new geometry (replacing its old one) or a new function of the plug-in;
// -1 when there is no such container or plug-in.
int attach(int container, std::string const& plugin, kind k);
// A copy of the container and everything below it, with new handles throughout, in no list yet.
int deep_copy(int source);

}  // namespace nuvhost
