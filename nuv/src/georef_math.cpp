// The geographic mapping of a georef (see georef_math.hpp). Host thread only.
#include "georef_math.hpp"

#include "value_store.hpp"

namespace nuvhost {
namespace {

// Reads the georef's double parameter at index from its stored values and uses only the first
// value stored under that key; with nothing stored, fallback is returned.
double parameter(object& g, int index, double fallback) {
    static const std::vector<stored_value> none;
    std::vector<stored_value> const& v =
        read_values(g, "georef_param_double" + key_suffix({std::to_string(index)}), none);
    return v.empty() ? fallback : v[0].number;
}

// The plain plane uses parameter 2 alone, while the model plane multiplies it by parameter 3, so
// parameters 2 and 3 of 4 and 0.5 give a model scale of 2.
double scale_of(object& g, georef_plane plane) {
    return parameter(g, 2, 1) * (plane == georef_plane::model ? parameter(g, 3, 1) : 1);
}

}  // namespace

bool georef_from_lonlat(object& g, georef_plane plane, double longitude, double latitude, double& x, double& y) {
    // The normalised plane ignores every georef parameter: longitude 0, latitude 0 maps to 0.5,
    // 0.5, and longitude 180, latitude 90 maps to 1, 1.
    if (plane == georef_plane::normalized) {
        x = (longitude + 180) / 360;
        y = (latitude + 90) / 180;
        return true;
    }
    double scale = scale_of(g, plane);
    x = (longitude - parameter(g, 0, 0)) * scale;
    y = (latitude - parameter(g, 1, 0)) * scale;
    return true;
}

// Undoes georef_from_lonlat by dividing by the same scale. On a scale of 0 it returns false and
// leaves longitude and latitude unwritten.
bool georef_to_lonlat(object& g, georef_plane plane, double x, double y, double& longitude, double& latitude) {
    if (plane == georef_plane::normalized) {
        longitude = x * 360 - 180;
        latitude = y * 180 - 90;
        return true;
    }
    double scale = scale_of(g, plane);
    if (scale == 0) return false;
    longitude = x / scale + parameter(g, 0, 0);
    latitude = y / scale + parameter(g, 1, 0);
    return true;
}

}  // namespace nuvhost
