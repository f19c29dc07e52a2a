// element_parser: reads the content of one SECURITY of a data-hub message into its element:
// every leaf element gives the value (its name, "control", its text). One per SECURITY; it
// lives on the parse driver's stack; loop thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/shared_ticker_element.hpp"
#include "engine/hub/xml_handler.hpp"

class element_parser : public xml_handler {
public:
    explicit element_parser(boost::shared_ptr<sharedTickerElement> const& element);
    ~element_parser() override;

    // Every child is read by this parser: the child's name becomes the current name.
    xml_handler* start_element(std::string const& name, attribute_map const& attributes) override;
    // The end of a leaf sets the value; the end of an element that held others does nothing.
    void end_element() override;

private:
    // Kept alive for the length of the message (the group's map owns it).
    boost::shared_ptr<sharedTickerElement> element_;
    std::string current_name_;
};
