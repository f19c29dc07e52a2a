// The geographic mapping of a georef: longitude and latitude in degrees to x and y in a plane
// and back. The plain plane is x = (longitude - origin longitude) * scale, y = (latitude - origin
// latitude) * scale, with origin and scale the georef's double parameters 0, 1 and 2 (0, 0, 1
// before they are set); the normalised plane maps the whole earth onto 0 to 1 both ways; the
// model plane is the plain one times double parameter 3 (1 before it is set). Host thread only.
#pragma once

#include "scene_object.hpp"

namespace nuvhost {

enum class georef_plane { plain, normalized, model };

bool georef_from_lonlat(object& georef, georef_plane plane, double longitude, double latitude, double& x, double& y);
// False for a scale of 0, which maps every place onto one point.
bool georef_to_lonlat(object& georef, georef_plane plane, double x, double y, double& longitude, double& latitude);

}  // namespace nuvhost
