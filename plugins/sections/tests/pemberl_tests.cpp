// The section filler loaded into the host stand-in: its registration, how titles written by the
// ticker service's section channel land on the children of its container, when it reads and
// applies them, and its life cycle and failures.
#include <boost/test/unit_test.hpp>

#include "channels/channel_names.hpp"
#include "channels/named_mapping.hpp"
#include "channels/named_mutex.hpp"
#include "channels/section_channel.hpp"
#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "support/private_object_folder.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A scene with one container "Sections" whose children get the titles; the plug-in instance
// sits on that container once add_instance runs.
struct sections_fixture : private_object_folder {
    int scene = -1;
    int owner = -1;
    int instance = -1;

    sections_fixture() : private_object_folder("pemberl") { rebuild(0); }
    ~sections_fixture() { nuvhost::reset(); }

    // A fresh host with the plug-in loaded and the owner holding `children` children that show
    // "old"; returns their geometries.
    std::vector<int> rebuild(int children) {
        nuvhost::reset();
        std::string error;
        BOOST_REQUIRE_EQUAL(nuvhost::load_plugin(PEMBERL_PLUGIN, &error), "pemberl");
        scene = nuvhost::add_scene("main");
        owner = nuvhost::add_container(scene, "Sections");
        std::vector<int> geometries;
        for (int i = 0; i < children; ++i) geometries.push_back(text_child("old"));
        return geometries;
    }

    // A child of the owner with a Text geometry showing `text`; returns the geometry.
    int text_child(std::string const& text) {
        int child = nuvhost::add_container(owner, "child");
        int geometry = nuvhost::add_geometry(child, "Text");
        nuvhost::set_text_field(geometry, "text", text);
        return geometry;
    }

    void add_instance(std::string const& ticker) {
        instance = nuvhost::create_instance("pemberl", owner, {{"source", ticker}});
        BOOST_REQUIRE_NE(instance, -1);
    }

    // Writes as the ticker service does; the service keeps its channel open, and so do the tests,
    // since an area that nobody holds starts empty again.
    void write_titles(std::string const& ticker, std::list<std::string> const& titles) {
        std::unique_ptr<section_channel>& channel = writers[ticker];
        if (!channel) channel.reset(new section_channel(ticker));
        BOOST_REQUIRE(channel->write_titles(titles) == section_channel::write_outcome::written);
    }
    std::map<std::string, std::unique_ptr<section_channel>> writers;

    static std::string text_of(int geometry) { return nuvhost::text_field(geometry, "text"); }
    static std::vector<std::string> texts_of(std::vector<int> const& geometries) {
        std::vector<std::string> texts;
        for (int g : geometries) texts.push_back(text_of(g));
        return texts;
    }

    void* user_word() {
        void* word = nullptr;
        std::memcpy(&word, nuvhost::block_of(instance), sizeof word);
        return word;
    }
};

// Holds a ticker's section mutex on a thread of its own until released, or lets the thread end
// while holding it, which abandons the mutex.
class mutex_holder {
public:
    mutex_holder(std::string const& ticker, bool abandon) {
        thread_ = std::thread([this, ticker, abandon] {
            named_mutex mutex(section_mutex_name(ticker));
            const bool taken = mutex.lock(5000);
            {
                std::lock_guard<std::mutex> lock(m_);
                state_ = taken ? held : failed;
            }
            changed_.notify_all();
            if (!taken || abandon) return;
            std::unique_lock<std::mutex> lock(m_);
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return state_ == releasing; });
            mutex.unlock();
        });
        std::unique_lock<std::mutex> lock(m_);
        BOOST_REQUIRE(changed_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != starting; }));
        BOOST_REQUIRE(state_ == held);
        if (abandon) {
            lock.unlock();
            thread_.join();
        }
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_);
            state_ = releasing;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    ~mutex_holder() { release(); }

private:
    enum state { starting, held, failed, releasing };
    std::mutex m_;
    std::condition_variable changed_;
    state state_ = starting;
    std::thread thread_;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(registers_one_source_parameter_in_the_feed_folder, sections_fixture) {
    std::vector<std::string> const journal = nuvhost::the_record().journal;
    BOOST_REQUIRE_EQUAL(journal.size(), 6u);
    std::vector<std::string> const want = {
        "koRegisterPlugin pemberl",
        "koRegisterPluginType 2",
        "koRegisterPluginFolder Feed",
        "koRegisterUserData " + std::to_string(sizeof(void*)),
        "koRegisterParameterString source \"Source\" \"\" 40 64 \"\"",
    };
    BOOST_TEST(std::vector<std::string>(journal.begin(), journal.begin() + 5) == want,
               boost::test_tools::per_element());
    BOOST_TEST(journal[5].rfind("koRegisterInfoText info ", 0) == 0);

    nuvhost::plugin_class const* c = nuvhost::find_class("pemberl");
    BOOST_REQUIRE(c);
    BOOST_REQUIRE_EQUAL(c->parameters.size(), 1u);
    BOOST_TEST(c->parameters[0].byte_offset == static_cast<int>(sizeof(void*)));
    std::string const info = c->info.at("info");
    BOOST_TEST(info.rfind("\nThis plugin communicates with the ticker service to receive a\n", 0) == 0);
    BOOST_TEST(info.find("\non the container it finds, if any.\n\n") != std::string::npos);
    BOOST_TEST(info.back() != '\n');
}

BOOST_FIXTURE_TEST_CASE(titles_go_to_the_children_in_order_as_far_as_both_reach, sections_fixture) {
    struct row {
        std::list<std::string> titles;
        int children;
        std::vector<std::string> want;
    } const rows[] = {
        {{"A", "B", "C"}, 2, {"A", "B"}},
        {{"A"}, 3, {"A", "old", "old"}},
        {{"A", "B"}, 2, {"A", "B"}},
        {{}, 2, {"old", "old"}},  // an empty list is never applied
    };
    int n = 0;
    for (row const& r : rows) {
        BOOST_TEST_CONTEXT("row " << n) {
            std::vector<int> const geometries = rebuild(r.children);
            std::string const ticker = "rows" + std::to_string(n);
            if (!r.titles.empty()) write_titles(ticker, r.titles);
            add_instance(ticker);
            nuvhost::step_fields(1);
            BOOST_TEST(texts_of(geometries) == r.want, boost::test_tools::per_element());
        }
        ++n;
    }
}

BOOST_FIXTURE_TEST_CASE(titles_are_applied_only_when_the_list_changes, sections_fixture) {
    int first = text_child("old");
    int second = text_child("old");
    write_titles("news", {"A", "B"});
    add_instance("news");
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
    BOOST_TEST(text_of(second) == "B");

    // The same list again: texts edited in the scene meanwhile stay.
    nuvhost::set_text_field(first, "text", "edited 1");
    nuvhost::set_text_field(second, "text", "edited 2");
    write_titles("news", {"A", "B"});
    nuvhost::step_fields(2);
    BOOST_TEST(text_of(first) == "edited 1");
    BOOST_TEST(text_of(second) == "edited 2");

    // A changed list is applied in full: every child that does not show its title gets it.
    nuvhost::set_text_field(first, "text", "A");
    write_titles("news", {"A", "C"});
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
    BOOST_TEST(text_of(second) == "C");

    // A reopened channel forgets what it applied: the same list goes on again.
    nuvhost::set_text_field(first, "text", "edited 1");
    BOOST_REQUIRE(nuvhost::set_parameter(instance, "source", "news"));
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
    BOOST_TEST(text_of(second) == "C");

    // Another ticker's titles after the source changes.
    write_titles("sport", {"X", "Y"});
    BOOST_REQUIRE(nuvhost::set_parameter(instance, "source", "sport"));
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "X");
    BOOST_TEST(text_of(second) == "Y");
}

BOOST_FIXTURE_TEST_CASE(a_child_without_geometry_takes_the_text_container_below_it, sections_fixture) {
    // deep: no geometry; below it a nameless container, then "box" holding "text" two levels down.
    int deep = nuvhost::add_container(owner, "deep");
    int nameless = nuvhost::add_container(deep, "");
    nuvhost::make_nameless(nameless);
    int decoy = nuvhost::add_geometry(nuvhost::add_container(nameless, "label"), "Text");
    nuvhost::set_text_field(decoy, "text", "decoy");
    int box = nuvhost::add_container(deep, "box");
    int deep_text = nuvhost::add_geometry(nuvhost::add_container(nuvhost::add_container(box, "frame"), "text"), "Text");
    nuvhost::set_text_field(deep_text, "text", "old");
    // bare: neither a geometry nor a "text" container below; it is skipped with its title.
    nuvhost::add_container(nuvhost::add_container(owner, "bare"), "other");
    int plain = text_child("old");

    write_titles("deep", {"A", "B", "C"});
    add_instance("deep");
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(deep_text) == "A");
    BOOST_TEST(text_of(decoy) == "decoy");
    BOOST_TEST(text_of(plain) == "C");
    BOOST_TEST(nuvhost::the_record().errors.empty());
}

BOOST_FIXTURE_TEST_CASE(titles_are_read_only_while_the_mutex_is_free, sections_fixture) {
    int first = text_child("old");
    write_titles("held", {"A"});
    add_instance("held");
    {
        mutex_holder holder("held", false);
        nuvhost::step_fields(3);
        BOOST_TEST(text_of(first) == "old");
        holder.release();
        nuvhost::step_fields(1);
        BOOST_TEST(text_of(first) == "A");
    }
}

// A field never waits for the mutex: with it held, each of several fields leaves the titles
// alone and returns at once (the quickest of them stands for the field's own work, whatever a
// loaded machine adds to the others; a field that waited even a little would be slower). Once it
// is free, the next field reads them.
BOOST_FIXTURE_TEST_CASE(a_field_does_not_wait_for_a_held_mutex, sections_fixture) {
    int first = text_child("old");
    write_titles("busy", {"A"});
    add_instance("busy");
    mutex_holder holder("busy", false);
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int field = 0; field < 10; ++field) {
        const auto start = std::chrono::steady_clock::now();
        nuvhost::step_fields(1);
        quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
    }
    BOOST_TEST(text_of(first) == "old");
    BOOST_TEST(std::chrono::duration_cast<std::chrono::microseconds>(quickest).count() < 10000);
    holder.release();
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
}

BOOST_FIXTURE_TEST_CASE(an_abandoned_mutex_is_released_after_reading, sections_fixture) {
    int first = text_child("old");
    write_titles("abandoned", {"A"});
    add_instance("abandoned");
    mutex_holder holder("abandoned", true);
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
    // The service's writer gets the mutex again.
    BOOST_TEST((writers["abandoned"]->write_titles({"B"}) == section_channel::write_outcome::written));
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "B");
}

BOOST_FIXTURE_TEST_CASE(cleanup_empties_the_user_data_word, sections_fixture) {
    int first = text_child("old");
    add_instance("gone");
    BOOST_TEST(user_word() != nullptr);
    BOOST_REQUIRE(nuvhost::cleanup(instance));
    BOOST_TEST(user_word() == nullptr);

    // The entry points find no reader now: a second cleanup and a field do nothing.
    nuvhost::plugin_class const* c = nuvhost::find_class("pemberl");
    auto cleanup = reinterpret_cast<nuv_plugin_block_entry>(dlsym(c->library, "PLUGIN_CLEANUP_FUNCTION"));
    auto per_field = reinterpret_cast<nuv_plugin_block_entry>(dlsym(c->library, "PLUGIN_EXEC_PER_FIELD"));
    BOOST_REQUIRE(cleanup && per_field);
    write_titles("gone", {"A"});
    nuvhost::set_current_instance(instance);
    cleanup(nuvhost::block_of(instance));
    per_field(nuvhost::block_of(instance));
    nuvhost::set_current_instance(-1);
    BOOST_TEST(user_word() == nullptr);
    BOOST_TEST(text_of(first) == "old");
}

BOOST_FIXTURE_TEST_CASE(a_null_source_text_names_the_ticker_with_the_empty_name, sections_fixture) {
    int first = text_child("old");
    add_instance("something");
    void* block = nuvhost::block_of(instance);
    const char* none = nullptr;
    std::memcpy(static_cast<char*>(block) + sizeof(void*), &none, sizeof none);
    nuvhost::plugin_class const* c = nuvhost::find_class("pemberl");
    auto changed = reinterpret_cast<nuv_plugin_changed_callback>(dlsym(c->library, "PLUGIN_CHANGED_CALLBACK"));
    BOOST_REQUIRE(changed);
    nuvhost::set_current_instance(instance);
    BOOST_TEST(changed(block, 1) == 1);
    nuvhost::set_current_instance(-1);
    BOOST_TEST(user_word() != nullptr);
    BOOST_TEST(nuvhost::the_record().errors.empty());

    write_titles("", {"A"});
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
}

// A channel that cannot be opened yet leaves the instance idle: it says why once, tries again at
// most once a second, and shows the titles once it can open the channel. A name the platform
// refuses leaves it without a reader.
BOOST_FIXTURE_TEST_CASE(a_channel_that_cannot_be_opened_leaves_the_instance_idle, sections_fixture) {
    int first = text_child("old");
    {
        // A smaller area of that name already exists, so the full view cannot be mapped.
        named_mapping small(section_area_name("small"), 100);
        add_instance("small");
        for (int second = 0; second < 2; ++second) {
            nuvhost::step_fields(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        nuvhost::step_fields(1);
        BOOST_TEST(text_of(first) == "old");
    }
    std::vector<std::string> errors = nuvhost::the_record().errors;
    BOOST_REQUIRE_EQUAL(errors.size(), 1u);
    BOOST_TEST(errors[0].rfind("pemberl: Couldn't map view: (0x00000026) Reached the end of the file. The file of "
                               "sectionssmall in the object folder " +
                                   folder + " is shorter than the 16384 bytes of the view",
                               0) == 0,
               errors[0]);
    // The smaller area is gone: within a second the instance makes the area itself and shows the
    // titles written there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    nuvhost::step_fields(1);
    write_titles("small", {"S"});
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "S");

    // A name the platform refuses fails at the mutex.
    BOOST_REQUIRE(nuvhost::set_parameter(instance, "source", "back\\slash"));
    BOOST_TEST(user_word() == nullptr);
    nuvhost::step_fields(2);
    BOOST_TEST(text_of(first) == "S");

    errors = nuvhost::the_record().errors;
    BOOST_REQUIRE_EQUAL(errors.size(), 2u);
    BOOST_TEST(errors[1].rfind("pemberl: Couldn't create mutex named sectionmutexback\\slash: ", 0) == 0);

    // A good name afterwards works.
    write_titles("fine", {"A"});
    BOOST_REQUIRE(nuvhost::set_parameter(instance, "source", "fine"));
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
}

BOOST_FIXTURE_TEST_CASE(the_info_text_and_the_entry_points, sections_fixture) {
    std::string const lines =
        "\n"
        "This plugin communicates with the ticker service to receive a\n"
        "list of text strings for the elements marked with such,\n"
        "(typically section separators). The plugin will then traverse\n"
        "the subcontainers and set the text property of each subcontainer\n"
        "to the corresponding text value.  If a subcontainer does not\n"
        "have a text geometry, the plugin will search the subcontainer\n"
        "tree for a container named 'text' and try to set the given text\n"
        "on the container it finds, if any.\n"
        "\n";
    std::string const info = nuvhost::find_class("pemberl")->info.at("info");
    BOOST_REQUIRE_GT(info.size(), lines.size());
    BOOST_TEST(info.substr(0, lines.size()) == lines);
    std::string const identification = info.substr(lines.size());
    BOOST_TEST(!identification.empty());
    BOOST_TEST(identification.find('\n') == std::string::npos);

    void* library = nuvhost::find_class("pemberl")->library;
    for (const char* name : {"PLUGIN_INIT", "PLUGIN_INIT_FUNCTION", "PLUGIN_CHANGED_CALLBACK", "PLUGIN_EXEC_PER_FIELD",
                             "PLUGIN_CLEANUP_FUNCTION"})
        BOOST_TEST(dlsym(library, name) != nullptr, name);
    for (const char* name : {"PLUGIN_EXEC_ACTION", "PLUGIN_GUI_STATUS", "PLUGIN_NEW_GEOM"})
        BOOST_TEST(dlsym(library, name) == nullptr, name);
}

// The area as the plug-in reads it, written byte for byte: titles up to the first empty string,
// never past the end of the area, and a list without titles applies nothing.
BOOST_FIXTURE_TEST_CASE(the_list_is_read_up_to_its_empty_string_within_the_area, sections_fixture) {
    using namespace std::string_literals;
    const struct {
        std::string area;
        std::vector<std::string> want;
    } rows[] = {
        {"A\0B\0\0"s, {"A", "B", "old"}},
        {"A\0\0B\0\0"s, {"A", "old", "old"}},
        {"\0A\0\0"s, {"old", "old", "old"}},
        {"A\0"s + std::string(channel_size - 2, 'x'), {"A", "old", "old"}},
        {std::string(channel_size, 'x'), {"old", "old", "old"}},
        {"A\0"s + std::string(10000, 'y') + "\0B\0\0"s, {"A", std::string(256, 'y'), "B"}},  // cut to the field
    };
    int n = 0;
    for (auto const& r : rows) {
        BOOST_TEST_CONTEXT("row " << n) {
            std::vector<int> const geometries = rebuild(3);
            std::string const ticker = "raw" + std::to_string(n);
            named_mapping area(section_area_name(ticker), channel_size);
            std::memcpy(area.view(), r.area.data(), r.area.size());
            add_instance(ticker);
            nuvhost::step_fields(2);
            BOOST_TEST(texts_of(geometries) == r.want, boost::test_tools::per_element());
        }
        ++n;
    }
}

// Before any service writes, the plug-in makes the channel itself and reads an empty list; the
// service's first titles then land. A list emptied later leaves the texts, and the titles that
// come after it are applied again.
BOOST_FIXTURE_TEST_CASE(an_empty_list_is_never_applied, sections_fixture) {
    int first = text_child("old");
    int second = text_child("old");
    add_instance("later");
    nuvhost::step_fields(2);
    BOOST_TEST(text_of(first) == "old");
    write_titles("later", {"A", "B"});
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
    BOOST_TEST(text_of(second) == "B");

    nuvhost::set_text_field(first, "text", "edited");
    named_mapping area(section_area_name("later"), channel_size);
    area.view()[0] = '\0';
    nuvhost::step_fields(2);
    BOOST_TEST(text_of(first) == "edited");
    BOOST_TEST(text_of(second) == "B");

    write_titles("later", {"A", "B"});
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
}

// A list changed while the service holds the mutex lands in the first field after it lets go.
BOOST_FIXTURE_TEST_CASE(a_change_waits_for_the_first_field_with_the_mutex_free, sections_fixture) {
    int first = text_child("old");
    int second = text_child("old");
    write_titles("change", {"A", "B"});
    add_instance("change");
    nuvhost::step_fields(1);
    write_titles("change", {"A", "C"});
    {
        mutex_holder holder("change", false);
        nuvhost::step_fields(2);
        BOOST_TEST(text_of(second) == "B");
    }
    nuvhost::step_fields(1);
    BOOST_TEST(text_of(first) == "A");
    BOOST_TEST(text_of(second) == "C");
}

// Where each child's title goes: its own geometry of any kind, else the first container named
// exactly "text" below it, depth first in child order (the child's own name not looked at). A
// "text" container without geometry takes the title nowhere, and the search ends there.
BOOST_FIXTURE_TEST_CASE(the_text_container_is_found_depth_first_below_the_child, sections_fixture) {
    nuvhost::define_builtin("Plate", {{"colour", NUV_INT, 0, 0, 0}});
    auto text_below = [](int parent, std::string const& name) {
        int geometry = nuvhost::add_geometry(nuvhost::add_container(parent, name), "Text");
        nuvhost::set_text_field(geometry, "text", "old");
        return geometry;
    };
    // 0: a geometry of another plug-in counts; the "text" below it is left alone.
    int plated = nuvhost::add_container(owner, "plated");
    nuvhost::add_geometry(plated, "Plate");
    int under_plate = text_below(plated, "text");
    // 1: depth first: the "text" inside the first subtree comes before a later sibling "text".
    int order = nuvhost::add_container(owner, "order");
    int deep = text_below(nuvhost::add_container(nuvhost::add_container(order, "p"), "q"), "text");
    int shallow = text_below(order, "text");
    // 2: the child's own name is not looked at.
    int named_text = nuvhost::add_container(owner, "text");
    int below_named = text_below(nuvhost::add_container(named_text, "inner"), "text");
    // 3: the name must be "text" exactly; the first of two such siblings wins.
    int exact = nuvhost::add_container(owner, "exact");
    int capital = text_below(exact, "Text");
    int wanted = text_below(exact, "text");
    int second_text = text_below(exact, "text");
    // 4: below a container without a name the search goes on.
    int nameless_parent = nuvhost::add_container(owner, "nameless");
    int nameless = nuvhost::add_container(nameless_parent, "");
    nuvhost::make_nameless(nameless);
    int under_nameless = text_below(nameless, "text");
    // 5: the first "text" has no geometry: nothing is set, not even on the next "text".
    int bare = nuvhost::add_container(owner, "bare");
    nuvhost::add_container(bare, "text");
    int after_bare = text_below(bare, "text");

    write_titles("search", {"T0", "T1", "T2", "T3", "T4", "T5"});
    add_instance("search");
    nuvhost::step_fields(1);
    const struct {
        const char* where;
        int geometry;
        const char* text;
    } want[] = {
        {"text below a Plate geometry", under_plate, "old"},
        {"text in the first subtree", deep, "T1"},
        {"text after the first subtree", shallow, "old"},
        {"text below the child named text", below_named, "T2"},
        {"Text", capital, "old"},
        {"first text sibling", wanted, "T3"},
        {"second text sibling", second_text, "old"},
        {"text below a nameless container", under_nameless, "T4"},
        {"text after a text without geometry", after_bare, "old"},
    };
    for (auto const& w : want) BOOST_TEST(text_of(w.geometry) == w.text, w.where);
    BOOST_TEST(nuvhost::the_record().errors.empty());
}
