#include "engine/hub/group_parser.hpp"

#include <memory>

#include <boost/make_shared.hpp>

#include "engine/hub/element_parser.hpp"
#include "engine/hub/group_child_parser.hpp"

group_parser::group_parser(boost::shared_ptr<ticker_group_base> const& group,
                           boost::shared_ptr<ElementHandler> const& index)
    : group_(group), security_count_(0), index_(index) {}

group_parser::~group_parser() = default;

xml_handler* group_parser::start_element(std::string const&, attribute_map const&) {
    return new group_child_parser(this);
}

void group_parser::end_element() {
    group_->ReplaceElements(new_elements_);
    // Now the previous hub elements: releasing them takes the dropped ones out of the index.
    new_elements_.clear();
}

xml_handler* group_parser::make_security_handler(std::string id) {
    if (id.empty()) id = "SECURITY";
    sharedTickerElement* found = index_ ? index_->Lookup(id) : nullptr;
    ++security_count_;
    const std::string map_key = "[" + std::to_string(security_count_ + 1000000) + "]" + id;

    boost::shared_ptr<sharedTickerElement> element;
    if (found != nullptr) element = found->weak_from_this().lock();
    if (!element) {
        // Held by its shared pointer before SetIndex puts it into the index.
        element = boost::make_shared<sharedTickerElement>(index_);
        element->SetIndex(id);
        element->is_karvex_added_element = true;
    }
    new_elements_[map_key] = element;
    return new element_parser(element);
}
