/*
 * Tests the copy helpers on a design "D" whose two parts are both named "txt". copy_design copies
 * into a group and returns an Element holding the copy, its design name and a name-to-container
 * map of parts; collect_parts builds that map, where a later duplicate name replaces an earlier
 * one. move_into_group places an existing container under the group. Failures in copy_design
 * throw, while copy_into_group answers with a container whose id is negative.
 */
#include "element_copy.hpp"

#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "nuvutil/commands.hpp"

#include <boost/test/unit_test.hpp>

#include <stdexcept>

namespace {

// A design "D" (parts "txt", "box" holding another "txt") and an empty group container.
struct design_fixture {
    int scene, design, first_txt, box, inner_txt, group;
    design_fixture() {
        nuvhost::reset();
        scene = nuvhost::add_scene("main");
        design = nuvhost::add_container(scene, "D");
        first_txt = nuvhost::add_container(design, "txt");
        nuvhost::add_geometry(first_txt, "Text");
        nuvhost::set_text_field(nuvhost::geometry_of(first_txt), "text", "first");
        box = nuvhost::add_container(design, "box");
        inner_txt = nuvhost::add_container(box, "txt");
        nuvhost::add_geometry(inner_txt, "Text");
        nuvhost::set_text_field(nuvhost::geometry_of(inner_txt), "text", "inner");
        group = nuvhost::add_container(scene, "group");
    }
    ~design_fixture() { nuvhost::reset(); }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(element_copy, design_fixture)

BOOST_AUTO_TEST_CASE(copies_go_first_into_the_group_then_after_its_first_child) {
    boost::shared_ptr<Element> one = copy_design(nuvutil::container(design), nuvutil::container(group), false);
    // The first copy lands in the empty group and the second after it, so the group's children
    // come in copy order.
    boost::shared_ptr<Element> two = copy_design(nuvutil::container(design), nuvutil::container(group), true);
    std::vector<int> children = nuvhost::children_of(group);
    BOOST_REQUIRE_EQUAL(children.size(), 2u);
    BOOST_CHECK_EQUAL(children[0], one->container.id());
    BOOST_CHECK_EQUAL(children[1], two->container.id());
    BOOST_CHECK_EQUAL(one->design, "D");
    BOOST_CHECK(nuvhost::is_active(two->container.id()));

    // The parts: the copy itself under its name, and the later "txt" in depth-first order.
    BOOST_CHECK_EQUAL(two->parts.size(), 3u);
    BOOST_CHECK_EQUAL(two->parts["D"].id(), two->container.id());
    const int txt = two->parts["txt"].id();
    BOOST_CHECK_EQUAL(nuvhost::text_field(nuvhost::geometry_of(txt), "text"), "inner");
    BOOST_CHECK_EQUAL(nuvhost::parent_of(txt), two->parts["box"].id());
}

BOOST_AUTO_TEST_CASE(copy_failures_throw) {
    try {
        // A default-built container is not a valid design, so copy_design throws invalid_argument
        // before any copying.
        copy_design(nuvutil::container(), nuvutil::container(group), false);
        BOOST_ERROR("no exception");
    } catch (const std::invalid_argument& e) {
        BOOST_CHECK_EQUAL(e.what(), std::string("invalid design given"));
    }
    nuvhost::fail("_api__container_copy");
    try {
        copy_design(nuvutil::container(design), nuvutil::container(group), false);
        BOOST_ERROR("no exception");
    } catch (const std::logic_error& e) {
        BOOST_CHECK_EQUAL(e.what(), std::string("couldn't copy design"));
    }
    // With the same failing call, copy_into_group throws nothing and returns a negative id
    // instead.
    BOOST_CHECK(copy_into_group(nuvutil::container(design), nuvutil::container(group)).id() < 0);
}

BOOST_AUTO_TEST_CASE(a_container_without_name_is_left_out_and_what_lies_below_it_collected) {
    // Without a name, "box" gets no key, yet its child is still visited, so "txt" ends as the
    // inner one.
    nuvhost::make_nameless(box);
    std::map<std::string, nuvutil::container> parts;
    collect_parts(nuvutil::container(design), parts, false);
    BOOST_CHECK_EQUAL(parts.size(), 2u);
    BOOST_CHECK_EQUAL(parts["D"].id(), design);
    BOOST_CHECK_EQUAL(parts["txt"].id(), inner_txt);  // the later "txt", found below the nameless box
}

BOOST_AUTO_TEST_CASE(a_reused_copy_is_moved_under_the_group) {
    const int other = nuvhost::add_container(scene, "other");
    const int stray = nuvhost::add_container(other, "stray");
    // "stray" leaves "other" and becomes the group's only child.
    move_into_group(nuvutil::container(stray), nuvutil::container(group));
    BOOST_CHECK_EQUAL(nuvhost::parent_of(stray), group);
    const int second = nuvhost::add_container(other, "second");
    // A second moved container goes after the ones already in the group.
    move_into_group(nuvutil::container(second), nuvutil::container(group));
    std::vector<int> children = nuvhost::children_of(group);
    std::vector<int> expected{stray, second};
    BOOST_CHECK_EQUAL_COLLECTIONS(children.begin(), children.end(), expected.begin(), expected.end());
    // Moving a container that is already a child leaves the order unchanged.
    move_into_group(nuvutil::container(stray), nuvutil::container(group));  // already there: stays
    children = nuvhost::children_of(group);
    BOOST_CHECK_EQUAL_COLLECTIONS(children.begin(), children.end(), expected.begin(), expected.end());
}

BOOST_AUTO_TEST_SUITE_END()
