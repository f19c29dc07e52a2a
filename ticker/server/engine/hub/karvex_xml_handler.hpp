// karvex_xml_handler: the root handler of one data-hub message: a GROUP starts a group update,
// a SECURITY outside a GROUP updates the values of a known element, and any other element is
// passed through. Lives on the parse driver's stack; loop thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/element_handler.hpp"
#include "engine/ticker_group_base.hpp"
#include "engine/hub/xml_handler.hpp"

class karvex_xml_handler : public xml_handler {
public:
    karvex_xml_handler(boost::shared_ptr<ticker_group_base> const& group,
                       boost::shared_ptr<ElementHandler> const& index);
    ~karvex_xml_handler() override;

    xml_handler* start_element(std::string const& name, attribute_map const& attributes) override;

private:
    boost::shared_ptr<ticker_group_base> group_;
    boost::shared_ptr<ElementHandler> index_;
};
