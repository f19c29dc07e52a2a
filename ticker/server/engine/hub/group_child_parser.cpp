/*
 * Routes the children of a GROUP child. SECURITIES keeps this parser, each SECURITY asks the owner
 * for a handler, and anything else gets none.
 */
#include "engine/hub/group_child_parser.hpp"

#include "engine/hub/xml_handler_parser.hpp"

group_child_parser::group_child_parser(security_handler_source* owner) : owner_(owner) {}

group_child_parser::~group_child_parser() = default;

xml_handler* group_child_parser::start_element(std::string const& name, attribute_map const& attributes) {
    if (name == "SECURITIES") return this;
    if (name == "SECURITY") return owner_->make_security_handler(get_attribute(attributes, "id"));
    return nullptr;
}
