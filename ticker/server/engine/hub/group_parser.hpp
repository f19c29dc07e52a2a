// group_parser: reads the content of one GROUP of a data-hub message: it collects the group's
// securities, in message order, into a new element map and hands that map to the group when the
// GROUP ends. Lives on the parse driver's stack; loop thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/element_handler.hpp"
#include "engine/hub/group_child_parser.hpp"
#include "engine/element_map.hpp"
#include "engine/ticker_group_base.hpp"
#include "engine/hub/xml_handler.hpp"

class group_parser : public xml_handler, public security_handler_source {
public:
    group_parser(boost::shared_ptr<ticker_group_base> const& group, boost::shared_ptr<ElementHandler> const& index);
    ~group_parser() override;

    // Every child of the GROUP gets a group_child_parser.
    xml_handler* start_element(std::string const& name, attribute_map const& attributes) override;
    // The GROUP ended: the group takes the new element map.
    void end_element() override;

    // Finds the element of one SECURITY by its id (an empty id counts as "SECURITY") or makes a
    // new hub element registered under the id, places it in the new map under
    // "[" + (1000000 + its number in the GROUP) + "]" + id, and returns a parser for it.
    xml_handler* make_security_handler(std::string id) override;

private:
    boost::shared_ptr<ticker_group_base> group_;
    int security_count_;
    element_map new_elements_;
    boost::shared_ptr<ElementHandler> index_;
};
