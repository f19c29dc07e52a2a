// group_child_parser: reads the content of one child element of a GROUP: SECURITIES elements are
// passed through, each SECURITY is one security of the group, anything else is passed over.
// Lives on the parse driver's stack below its group_parser; loop thread only.
#pragma once

#include <string>

#include "engine/hub/xml_handler.hpp"

// What a group child parser needs of the GROUP's parser: a handler for one SECURITY. The group
// parser implements it, so the two parsers' files do not include each other.
class security_handler_source {
public:
    virtual xml_handler* make_security_handler(std::string id) = 0;

protected:
    ~security_handler_source() = default;
};

class group_child_parser : public xml_handler {
public:
    // The owning parser outlives this one on the handler stack.
    explicit group_child_parser(security_handler_source* owner);
    ~group_child_parser() override;

    xml_handler* start_element(std::string const& name, attribute_map const& attributes) override;

private:
    security_handler_source* owner_;
};
