// trovisk: activates exactly those children of its container whose names equal the feed
// value, so a feed value selects which of several prepared variants is on air.
#include "feed_base.hpp"

#include "nuvutil/commands.hpp"

namespace feed {

const char* const plugin_name = "trovisk";
const char* const own_info_text = "";

void register_own_parameters(nuvutil::parameter_registrar&) {}

// Every child is set on each update; a child the host gives no name is left as it is.
void apply_name_match(std::string const& value, nuvutil::container const& container) {
    nuvutil::container child = container;
    child.level_down();
    for (; child.valid(); child.next()) {
        std::string name;
        try {
            name = nuvutil::get_name(child);
        } catch (nuvutil::name_lookup_failure const&) {
            continue;
        }
        child.set_active(name == value ? 1 : 0);
    }
}

void apply(void*, std::string const& value, nuvutil::container const& container) {
    apply_name_match(value, container);
}

void on_empty_key(void*, nuvutil::container const&) {}

}  // namespace feed
