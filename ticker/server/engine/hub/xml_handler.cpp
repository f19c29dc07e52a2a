/*
 * Default hooks: every child is passed over and the end of an element is ignored.
 */
#include "engine/hub/xml_handler.hpp"

xml_handler::~xml_handler() = default;

xml_handler* xml_handler::start_element(std::string const&, attribute_map const&) {
    return nullptr;
}

void xml_handler::end_element() {}
