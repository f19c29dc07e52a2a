// pemberl: copies one ticker's section titles into the scene. The ticker service writes the
// titles of its groups, in carousel order, into the ticker's section area under the section
// mutex; each field this plug-in copies them out without waiting for the mutex and, when the
// list changed, sets the first title on the first child of its own container, the second on
// the second, and so on. Host thread only.
#include "channels/section_channel.hpp"
#include "channels/section_list.hpp"
#include "nuvutil/commands.hpp"
#include "nuvutil/entry_barrier.hpp"
#include "nuvutil/registrar.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

nuvutil::parameter_slot user_data, source;

// The text of a "Text" geometry, bound when the library is loaded.
nuvutil::plugin_parameter text_field("Text", "text");

const char info_text[] =
    "\n"
    "This plugin communicates with the ticker service to receive a\n"
    "list of text strings for the elements marked with such,\n"
    "(typically section separators). The plugin will then traverse\n"
    "the subcontainers and set the text property of each subcontainer\n"
    "to the corresponding text value.  If a subcontainer does not\n"
    "have a text geometry, the plugin will search the subcontainer\n"
    "tree for a container named 'text' and try to set the given text\n"
    "on the container it finds, if any.\n"
    "\n"
    "pemberl section filler, revision 1";

// One instance's view of its ticker's section channel and the titles it has seen.
class section_reader {
public:
    explicit section_reader(std::string const& ticker_name) : channel_(ticker_name) {}

    // Copies the list out under the mutex, never waiting for it; true when it differs from the
    // list last applied, which it then becomes. A mutex that is not free at once, or a wait that
    // fails, means nothing is read in this field.
    bool poll() {
        if (!channel_.mutex.lock(0)) return false;
        current_ = read_section_list(channel_.area.view, channel_.area.size);
        channel_.mutex.unlock();
        if (current_ == previous_) return false;
        previous_ = current_;
        return true;
    }

    std::vector<std::string> const& titles() const { return current_; }

private:
    section_channel channel_;
    std::vector<std::string> current_;
    std::vector<std::string> previous_;
};

section_reader* reader_in(void* block) { return user_data.read<section_reader*>(block); }

void store_reader(void* block, section_reader* reader) {
    section_reader* const value = reader;
    std::memcpy(user_data.address_in(block), &value, sizeof value);
}

void report(const char* what) { _api__gui_send_error_msg((std::string("pemberl: ") + what).c_str()); }

// Destroys the instance's reader, if any, and empties the slot.
void drop_reader(void* block) {
    section_reader* reader = reader_in(block);
    store_reader(block, nullptr);
    delete reader;
}

// Replaces the instance's reader by one for the ticker the "source" parameter names; the slot
// stays empty when the channel cannot be opened.
void open_reader(void* block) {
    drop_reader(block);
    const char* name = source.text_in(block);
    store_reader(block, new section_reader(name ? name : ""));
}

// The first descendant of c named "text", depth first in scene order; c's own name is not
// looked at. A container the host gives no name is no match; its descendants are still searched.
nuvutil::container find_text_container(nuvutil::container const& c) {
    nuvutil::container child = c;
    child.level_down();
    for (; child.valid(); child.next()) {
        try {
            if (nuvutil::get_name(child) == "text") return child;
        } catch (nuvutil::name_lookup_failure const&) {
        }
        nuvutil::container below = find_text_container(child);
        if (below.valid()) return below;
    }
    return nuvutil::container();
}

// Sets the title on c's geometry, or on that of the "text" container below c, unless it already
// shows it.
void set_section_text(std::string const& title, nuvutil::container const& c) {
    nuvutil::geometry g = nuvutil::geometry::of(c);
    if (!g.valid()) {
        nuvutil::container text = find_text_container(c);
        if (!text.valid()) return;
        g = nuvutil::geometry::of(text);
    }
    g.get_params(text_field);
    const char* shown = text_field.text();
    if (shown && title == shown) return;
    text_field.set_text(title.c_str());
    g.set_params(text_field);
}

}  // namespace

#define PEMBERL_EXPORT extern "C" __attribute__((visibility("default")))

PEMBERL_EXPORT int PLUGIN_INIT() {
    return nuvutil::entry_barrier(0, [] {
        nuvutil::parameter_registrar r;
        koRegisterPlugin("pemberl");
        koRegisterPluginType(2);
        koRegisterPluginFolder("Feed");
        r.register_user_data(user_data);
        r.register_string(source, "source", "Source", "", 40, 64, "", false);
        return koRegisterInfoText("info", info_text);
    }, report);
}

PEMBERL_EXPORT void* PLUGIN_INIT_FUNCTION(void* block) {
    return nuvutil::entry_barrier<void*>(nullptr, [block]() -> void* {
        open_reader(block);
        return block;
    }, report);
}

PEMBERL_EXPORT int PLUGIN_CHANGED_CALLBACK(void* block, int) {
    return nuvutil::entry_barrier(0, [block] {
        open_reader(block);
        return 1;
    }, report);
}

PEMBERL_EXPORT int PLUGIN_EXEC_PER_FIELD(void* block) {
    return nuvutil::entry_barrier(0, [block] {
        section_reader* reader = reader_in(block);
        if (!reader || !reader->poll()) return 0;
        std::vector<std::string> const& titles = reader->titles();
        nuvutil::container child = nuvutil::container::own();
        child.level_down();
        for (std::size_t i = 0; i < titles.size() && child.valid(); ++i, child.next())
            set_section_text(titles[i], child);
        return 1;
    }, report);
}

PEMBERL_EXPORT int PLUGIN_CLEANUP_FUNCTION(void* block) {
    return nuvutil::entry_barrier(0, [block] {
        drop_reader(block);
        return 1;
    }, report);
}
