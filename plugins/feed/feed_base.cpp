#include "feed_base.hpp"

#include "consolebuf.hpp"
#include "locator_path.hpp"

#include "hierarchy/hierarchy_cache.hpp"
#include "nuv/host.h"
#include "nuvutil/entry_barrier.hpp"

#include <iostream>

namespace feed {

const char* const common_info_text =
    "Is active: Plugin will update text geometry of container.\n"
    "Locator: Get data for text from this location.\n"
    "Sub-Locator: Append this to locator path when retreiving text.\n"
    "Update Interval: How often (in number of fields) an update occurs.\n"
    "  Increase to gain performance.\n"
    "\n"
    "The Locator and Sub-Locator paths are joined together to form the\n"
    "location of the text that is retrieved.  As such, either Locator,\n"
    "or Sub-Locator can be considered optional.  When both Locator and\n"
    "Sub-Locator is used, it is customary to consider the Locator as\n"
    "an object identity, while the Sub-Locator is considered a\n"
    "property of the object.\n"
    "\n";

std::string text_of(nuvutil::parameter_slot const& slot, void* block) {
    const char* text = slot.text_in(block);
    return text ? text : "";
}

}  // namespace feed

namespace {

// While the library is loaded, the process's log stream goes to the host's console.
soul::consolebuf console_redirect;

nuvutil::parameter_slot user_data, is_active, locator, sublocator, update_interval;

struct feed_instance {
    hierarchy_cache feed;
    int field_count = 0;
    // What the last update went by: the two locator texts and the key made of them.
    std::string locator_text, sublocator_text, key;
    bool updated = false;
};

feed_instance* instance_in(void* block) {
    return user_data.read<feed_instance*>(block);
}

void store_instance(void* block, feed_instance* instance) {
    user_data.write(block, instance);
}

void report(const char* what) {
    std::clog << std::string(feed::plugin_name) + ": " + what + "\n";
}

void register_feed_parameters(nuvutil::parameter_registrar& r) {
    koRegisterPluginType(2);
    koRegisterPluginFolder("Feed");
    r.register_user_data(user_data);
    r.register_bool(is_active, "is_active", "Is active", 1, false);
    r.register_string(locator, "locator", "Locator", "", 40, 64, "", false);
    r.register_string(sublocator, "sublocator", "Sub-Locator", "", 40, 64, "", false);
    r.register_int(update_interval, "update_interval", "Update Interval", 1, 1, 600, false);
}

// Makes the key again when a locator text differs from the last update's; true then.
bool refresh_key(void* block, feed_instance& instance) {
    const char* a = locator.text_in(block);
    const char* b = sublocator.text_in(block);
    if (!a) a = "";
    if (!b) b = "";
    if (instance.updated && instance.locator_text == a && instance.sublocator_text == b) return false;
    instance.locator_text = a;
    instance.sublocator_text = b;
    instance.key = feed::build_locator_key(instance.locator_text, instance.sublocator_text);
    return true;
}

// Applies the value at the instance's key to the container at every update, so that the
// container shows the feed's value again whatever the scene did to it meanwhile. The key is
// made again only when a locator text changed.
void update_from_feed(void* block, feed_instance& instance, nuvutil::container const& container) {
    refresh_key(block, instance);
    if (instance.key.empty()) {
        feed::on_empty_key(block, container);
    } else {
        feed::apply(block, instance.feed.get(instance.key), container);
    }
    instance.updated = true;
}

}  // namespace

#define FEED_EXPORT extern "C" __attribute__((visibility("default")))

FEED_EXPORT int PLUGIN_INIT() {
    return nuvutil::entry_barrier(
        0,
        [] {
            nuvutil::parameter_registrar r;
            koRegisterPlugin(feed::plugin_name);
            register_feed_parameters(r);
            feed::register_own_parameters(r);
            const std::string info =
                std::string(feed::plugin_name) + "\n" + feed::common_info_text + feed::own_info_text;
            return koRegisterInfoText("info", info.c_str());
        },
        report);
}

// When the feed receiver cannot start (another process holds its port) the instance stays
// without an object, the operator is told, and the other entry points leave it alone.
FEED_EXPORT void* PLUGIN_INIT_FUNCTION(void* block) {
    return nuvutil::entry_barrier<void*>(
        block,
        [block]() -> void* {
            store_instance(block, nullptr);
            try {
                store_instance(block, new feed_instance);
            } catch (std::exception const& e) {
                const std::string message = std::string(feed::plugin_name) +
                                            ": the feed receiver could not start, the instance stays idle: " + e.what();
                std::clog << message + "\n";
                _api__gui_send_error_msg(message.c_str());
            }
            return block;
        },
        report);
}

FEED_EXPORT int PLUGIN_CLEANUP_FUNCTION(void* block) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            feed_instance* instance = instance_in(block);
            store_instance(block, nullptr);
            delete instance;
            return 1;
        },
        report);
}

FEED_EXPORT int PLUGIN_EXEC_PER_FIELD(void* block) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            feed_instance* instance = instance_in(block);
            if (!instance || is_active.int_in(block) == 0) return 1;
            const int n = instance->field_count++;
            const int interval = update_interval.int_in(block) < 1 ? 1 : update_interval.int_in(block);
            if (n % interval != 0) return 1;
            nuvutil::container own = nuvutil::container::own();
            if (own.valid()) update_from_feed(block, *instance, own);
            return 1;
        },
        report);
}

FEED_EXPORT int PLUGIN_CHANGED_CALLBACK(void* block, int) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            feed_instance* instance = instance_in(block);
            if (!instance) return 1;
            nuvutil::container own = nuvutil::container::own();
            if (own.valid()) update_from_feed(block, *instance, own);
            return 1;
        },
        report);
}

FEED_EXPORT int PLUGIN_EXEC_ACTION(void*, int) {
    return 1;
}

FEED_EXPORT int PLUGIN_GUI_STATUS(void*) {
    return 1;
}
