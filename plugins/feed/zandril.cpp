// zandril: shows or hides every child of its container by whether the feed value, read as a
// number, lies inside a range (both bounds included).
#include "feed_base.hpp"

#include <boost/lexical_cast.hpp>

namespace feed {

const char* const plugin_name = "zandril";
const char* const own_info_text = "";

namespace {
nuvutil::parameter_slot input_min, input_max, visibility;
}

void register_own_parameters(nuvutil::parameter_registrar& r) {
    r.register_float(input_min, "input_min", "Lower range bound", -10.0f, -3.4028235e38f, 3.4028235e38f, false);
    r.register_float(input_max, "input_max", "Upper range bound", 10.0f, -3.4028235e38f, 3.4028235e38f, false);
    static const char* const choices[] = {"Hide", "Show", nullptr};
    r.register_radio(visibility, "visibility", "Visibility in range", 1, choices, false);
}

// A value that is not wholly one number (blanks included) changes nothing.
void apply_range(void* block, std::string const& value, nuvutil::container const& container) {
    float number = 0;
    try {
        number = boost::lexical_cast<float>(value);
    } catch (boost::bad_lexical_cast const&) {
        return;
    }
    const bool inside = input_min.float_in(block) <= number && number <= input_max.float_in(block);
    const int shown = visibility.int_in(block);
    const int active = inside ? shown : (shown == 0 ? 1 : 0);
    nuvutil::container child = container;
    child.level_down();
    for (; child.valid(); child.next()) child.set_active(active);
}

void apply(void* block, std::string const& value, nuvutil::container const& container) {
    apply_range(block, value, container);
}

void on_empty_key(void*, nuvutil::container const&) {}

}  // namespace feed
