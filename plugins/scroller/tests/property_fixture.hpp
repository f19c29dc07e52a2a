// The scene the property tests apply elements to, and a Scroller stand-in around it.
#pragma once

#include "element_properties.hpp"

#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "support/captured_stream.hpp"

#include <boost/test/unit_test.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The scene: "main" with the element's copy "Copy" (parts "title" with a text geometry, "logo",
// "slot" with the plug-in functions), a container "Elsewhere" outside the copy and the cache.
struct scene_fixture : property_context {
    // Host ids set in the constructor; in_scene and element() resolve containers by these.
    int scene, copy, title, logo, slot, elsewhere, cache;
    // Designs registered through add_design; findDesign looks here before searching the scene.
    std::map<std::string, nuvutil::container> designs;
    std::vector<std::string> reports;
    captured_stream log{std::clog};
    // Passed to element_properties by apply; set it before apply to change what the properties
    // see.
    bool host_font_default = false;  // what the group's own look at the font code found

    // Resets the host and defines the plug-in builtins. It then builds main > Copy > title (with
    // Text), logo and slot (with three plug-ins), adds Elsewhere (with Text) and Cache, and
    // answers the font code query with UTF_8.
    scene_fixture() {
        nuvhost::reset();
        const int s = NUV_STRING;
        nuvhost::define_builtin("Quastorlens", {{"identifier", s, 0, 64, 0}});
        nuvhost::define_builtin("lorquin", {{"locator", s, 0, 64, 0}});
        nuvhost::define_builtin("trovisk", {{"locator", s, 0, 64, 0}});
        nuvhost::define_builtin("Quastornode", {{"FieldName", s, 0, 64, 0}, {"TypeStr", s, 0, 64, 0}});
        nuvhost::define_builtin("Quastorform", {{"FieldName", s, 0, 64, 0}});
        nuvhost::define_builtin("Quastor", {});
        scene = nuvhost::add_scene("main");
        nuvhost::add_scene_function(scene, "Quastor");
        copy = nuvhost::add_container(scene, "Copy");
        title = nuvhost::add_container(copy, "title");
        nuvhost::add_geometry(title, "Text");
        logo = nuvhost::add_container(copy, "logo");
        slot = nuvhost::add_container(copy, "slot");
        for (const char* plugin : {"Quastorlens", "lorquin", "trovisk"}) nuvhost::add_function(slot, plugin);
        elsewhere = nuvhost::add_container(scene, "Elsewhere");
        nuvhost::add_geometry(elsewhere, "Text");
        cache = nuvhost::add_container(scene, "Cache");
        nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
    }
    // Clears host state so the next test starts from an empty host.
    ~scene_fixture() { nuvhost::reset(); }

    // Parts are keyed by their container names: title, logo and slot.
    Element element() {
        Element e;
        e.container = nuvutil::container(copy);
        for (int part : {title, logo, slot}) e.parts[nuvhost::name_of(part)] = nuvutil::container(part);
        return e;
    }

    // A depth-first search below under that returns the first match in preorder, or -1 when none
    // is found; under itself is never compared.
    int in_scene(const std::string& name, int under) {
        for (int child : nuvhost::children_of(under)) {
            if (nuvhost::name_of(child) == name) return child;
            int found = in_scene(name, child);
            if (found >= 0) return found;
        }
        return -1;
    }

    nuvutil::container findDesign(const std::string& name) override {
        auto known = designs.find(name);
        if (known != designs.end()) return known->second;
        // Names unknown to both the map and the scene yield container(-1).
        return nuvutil::container(in_scene(name, scene));
    }
    void add_design(const std::string& name, const nuvutil::container& c) override { designs[name] = c; }
    nuvutil::container cache_container() override { return nuvutil::container(cache); }
    void reportError(const std::string& text) override { reports.push_back(text); }

    // Applies a static list of one element "(Copy ...)" to the copy.
    Element apply(const std::string& triples) {
        Element e = element();
        // Wraps the triples as one element headed "Copy". The header must be read first, because
        // applyProperties reads only the triples.
        StaticSource source("(Copy " + triples + ")");
        std::string header;
        BOOST_REQUIRE(source.readHeader(header));
        element_properties(*this, host_font_default).applyProperties(source, e);
        return e;
    }

    // Returns a reference into the host record, while dispatches returns a copy.
    const std::vector<std::string>& commands() { return nuvhost::the_record().commands; }
    std::vector<std::string> dispatches() { return nuvhost::the_record().dispatches; }
};

}  // namespace
