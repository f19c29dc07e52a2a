/*
 * Sets one value on its element for each leaf child of a SECURITY, keyed by the child's name under
 * "control".
 */
#include "engine/hub/element_parser.hpp"

element_parser::element_parser(boost::shared_ptr<sharedTickerElement> const& element) : element_(element) {}

element_parser::~element_parser() = default;

xml_handler* element_parser::start_element(std::string const& name, attribute_map const&) {
    current_name_ = name;
    text.clear();
    return this;
}

void element_parser::end_element() {
    if (current_name_.empty()) return;
    element_->SetValue(current_name_, "control", text);
    // Cleared so that the end of an enclosing element finds no name and sets nothing.
    current_name_.clear();
}
