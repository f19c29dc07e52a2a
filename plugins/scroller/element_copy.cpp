/*
 * Makes an element by copying a design into a scroll group's container, activating the copy and
 * mapping its named containers, or moves an existing copy back under the group. copy_design chains
 * copy_into_group and collect_parts; a failed copy throws instead of returning an element.
 */
#include "element_copy.hpp"

#include <stdexcept>

#include "nuvutil/commands.hpp"

void collect_parts(const nuvutil::container& c, std::map<std::string, nuvutil::container>& parts, bool rebuild) {
    if (!c.valid()) return;
    if (rebuild) {
        nuvutil::geometry g = nuvutil::geometry::of(c);
        // Only a container that has a geometry is rebuilt.
        if (g.valid()) g.rebuild();
    }
    // A container without a name cannot be addressed as a part; what lies below it still can.
    try {
        // Assignment through [] lets a later container of the same name replace an earlier entry.
        parts[nuvutil::get_name(c)] = c;
    } catch (const nuvutil::name_lookup_failure&) {}
    nuvutil::container child = c;
    // Each child is entered with all its descendants before its next sibling.
    for (child.level_down(); child.valid(); child.next()) collect_parts(child, parts, rebuild);
}

nuvutil::container copy_into_group(const nuvutil::container& design, const nuvutil::container& group) {
    nuvutil::container copy = group;
    copy.level_down();
    if (copy.valid()) {
        // Mode 1 places the copy right after the first child, which next() then steps onto.
        if (!_api__container_copy(design.id(), copy.id(), 1)) return nuvutil::container();
        copy.next();
    } else {
        copy = group;
        // Mode 3 with an empty group makes the copy its first child, reached by level_down.
        if (!_api__container_copy(design.id(), group.id(), 3)) return nuvutil::container();
        copy.level_down();
    }
    return copy;
}

void move_into_group(const nuvutil::container& c, const nuvutil::container& group) {
    nuvutil::container parent = c;
    parent.level_up();
    // A direct child of the group stays where it is.
    if (parent.id() == group.id()) return;
    nuvutil::container first = group;
    first.level_down();
    if (first.valid())
        c.move(first, 1);
    else
        c.move(group, 3);
}

boost::shared_ptr<Element> copy_design(const nuvutil::container& design, const nuvutil::container& group,
                                       bool rebuild) {
    if (!design.valid()) throw std::invalid_argument("invalid design given");
    nuvutil::container copy = copy_into_group(design, group);
    // An invalid copy throws, so no element is made for it.
    if (!copy.valid()) throw std::logic_error("couldn't copy design");
    boost::shared_ptr<Element> element(new Element);
    element->container = copy;
    copy.set_active(1);
    // The design's name is the element's cache key; a design without a name lets get_name's
    // failure propagate after the copy was made.
    element->design = nuvutil::get_name(design);
    collect_parts(copy, element->parts, rebuild);
    return element;
}
