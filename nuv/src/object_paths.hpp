// How plug-ins name objects: the calling instance's container and scene, a container's parts by
// property ("GEOM", "TRANSFORMATION*POSITION", ...), containers by name and by path ("ROOT",
// "$a$b", "#12"). Host thread only.
#pragma once

#include <string>
#include <vector>

namespace nuvhost {

// The container of the instance whose entry point is running; -1 outside.
int caller_container();
// The scene of that container, else the first scene.
int caller_scene();
// The container itself (empty property) or its part named by the property; -1 when none.
int sub_object(int container, std::string const& property);
// The first container of that name in the list or below it, depth first.
int find_named(std::vector<int> const& list, std::string const& name);
// The container a path names in the caller's scene; -1 when none.
int resolve_path(std::string const& path);

}  // namespace nuvhost
