// Copies of designs in a scroll group's container, and the map of a copy's parts by name.
// Host thread only.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "element.hpp"
#include "nuvutil/objects.hpp"

// Enters c and its descendants, depth first and a container before its children, under their
// names (a later name replaces an earlier one), rebuilding their geometries when asked. A
// container the host gives no name is left out; its descendants are entered.
void collect_parts(const nuvutil::container& c, std::map<std::string, nuvutil::container>& parts, bool rebuild);

// Copies the design into the group container: after its first child, or as its first child when
// it has none. Returns the copy, invalid when the host made none.
nuvutil::container copy_into_group(const nuvutil::container& design, const nuvutil::container& group);

// Moves an element's container directly under the group container (first of its children, or
// right after the first one) when it is not there already.
void move_into_group(const nuvutil::container& c, const nuvutil::container& group);

// A new, active element from a copy of the design, with its parts. Throws std::invalid_argument
// "invalid design given" and std::logic_error "couldn't copy design".
boost::shared_ptr<Element> copy_design(const nuvutil::container& design, const nuvutil::container& group, bool rebuild);
