// group_child_parser: reads the content of one child element of a GROUP: SECURITIES elements are
// passed through, each SECURITY is one security of the group, anything else is passed over.
// Lives on the parse driver's stack below its group_parser; loop thread only.
#pragma once

#include <string>

#include "engine/xml_handler.hpp"

class group_parser;

class group_child_parser : public xml_handler
{
public:
    // The owning parser outlives this one on the handler stack.
    explicit group_child_parser(group_parser* owner);
    ~group_child_parser() override;

    xml_handler* start_element(std::string const& name, attribute_map const& attributes) override;

private:
    group_parser* owner_;
};
