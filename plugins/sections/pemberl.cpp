// pemberl: copies one ticker's section titles into the scene. The ticker service writes the
// titles of its groups, in carousel order, into the ticker's section area under the section
// mutex; each field this plug-in copies them out without waiting for the mutex and, when the
// list changed, sets the first title on the first child of its own container, the second on
// the second, and so on. Host thread only.
#include "channels/reopening_channel.hpp"
#include "channels/section_channel.hpp"
#include "channels/section_list.hpp"
#include "nuvutil/commands.hpp"
#include "nuvutil/entry_barrier.hpp"
#include "nuvutil/registrar.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

nuvutil::parameter_slot user_data, source;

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

void report(const char* what) {
    _api__gui_send_error_msg((std::string("pemberl: ") + what).c_str());
}

// One instance's view of its ticker's section channel and the titles it has seen.
class section_reader {
public:
    // Opens the channel, or says why it cannot once and opens it as soon as it can; throws the
    // Windows error of a ticker name the system refuses, which no later attempt mends.
    explicit section_reader(std::string const& ticker_name)
        : channel_([ticker_name] { return std::make_unique<section_channel>(ticker_name, mapping_access::read_only); },
                   [](std::string const& reason) { report(reason.c_str()); }) {}

    // Looks at the list under the mutex, never waiting for it; true when it differs from the
    // list last applied, which it then becomes. Only the list's bytes are compared under the
    // mutex, and copied out when they changed; the titles are made from the copy. A mutex that
    // is not free at once, or a wait that fails, means nothing is read in this field; so does a
    // channel that is not open yet, or whose file was cut (its zeros are not the service's list).
    bool poll() {
        section_channel* channel = channel_.get();
        if (!channel) return false;
        std::string bytes;
        bool changed = false;
        const bool read = channel->read_area(0, [&](char const* area, std::size_t size) {
            const std::size_t extent = section_list_extent(area, size);
            if (extent == bytes_.size() && std::memcmp(area, bytes_.data(), extent) == 0) return;
            bytes.assign(area, extent);
            changed = true;
        });
        if (channel_.drop_if_lost()) return false;
        if (!read || !changed) return false;
        titles_ = read_section_list(bytes.data(), bytes.size());
        bytes_.swap(bytes);
        return true;
    }

    std::vector<std::string> const& titles() const { return titles_; }

private:
    reopening_channel<section_channel> channel_;
    std::string bytes_;  // the list's bytes as last applied
    std::vector<std::string> titles_;
};

section_reader* reader_in(void* block) {
    return user_data.read<section_reader*>(block);
}

void store_reader(void* block, section_reader* reader) {
    user_data.write(block, reader);
}

// Destroys the instance's reader, if any, and empties the slot.
void drop_reader(void* block) {
    section_reader* reader = reader_in(block);
    store_reader(block, nullptr);
    delete reader;
}

// Replaces the instance's reader by one for the ticker the "source" parameter names; the slot
// stays empty when the ticker's name is one the system refuses.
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
        } catch (nuvutil::name_lookup_failure const&) {}
        nuvutil::container below = find_text_container(child);
        if (below.valid()) return below;
    }
    return nuvutil::container();
}

// Sets the title on c's geometry, or on that of the "text" container below c, unless it already
// shows it.
void set_section_text(std::string const& title, nuvutil::container const& c) {
    nuvutil::container target = c;
    if (!nuvutil::geometry::of(c).valid()) {
        target = find_text_container(c);
        if (!target.valid()) return;
    }
    if (nuvutil::get_text(target) != title) nuvutil::set_text(title.c_str(), target);
}

}  // namespace

#define PEMBERL_EXPORT extern "C" __attribute__((visibility("default")))

PEMBERL_EXPORT int PLUGIN_INIT() {
    return nuvutil::entry_barrier(
        0,
        [] {
            nuvutil::parameter_registrar r;
            koRegisterPlugin("pemberl");
            koRegisterPluginType(2);
            koRegisterPluginFolder("Feed");
            r.register_user_data(user_data);
            r.register_string(source, "source", "Source", "", 40, 64, "", false);
            return koRegisterInfoText("info", info_text);
        },
        report);
}

PEMBERL_EXPORT void* PLUGIN_INIT_FUNCTION(void* block) {
    return nuvutil::entry_barrier<void*>(
        nullptr,
        [block]() -> void* {
            open_reader(block);
            return block;
        },
        report);
}

PEMBERL_EXPORT int PLUGIN_CHANGED_CALLBACK(void* block, int) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            open_reader(block);
            return 1;
        },
        report);
}

PEMBERL_EXPORT int PLUGIN_EXEC_PER_FIELD(void* block) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            section_reader* reader = reader_in(block);
            if (!reader || !reader->poll()) return 0;
            std::vector<std::string> const& titles = reader->titles();
            nuvutil::container child = nuvutil::container::own();
            child.level_down();
            for (std::size_t i = 0; i < titles.size() && child.valid(); ++i, child.next())
                set_section_text(titles[i], child);
            return 1;
        },
        report);
}

PEMBERL_EXPORT int PLUGIN_CLEANUP_FUNCTION(void* block) {
    return nuvutil::entry_barrier(
        0,
        [block] {
            drop_reader(block);
            return 1;
        },
        report);
}
