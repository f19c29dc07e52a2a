/*
 * Dispatches the top level of a hub message. A GROUP sets the group's id and gets a group_parser
 * over the shared index. A SECURITY gets an element_parser only for an element the index already
 * holds and that is still owned. Any other element keeps this handler, so its children are
 * dispatched here too.
 */
#include "engine/hub/karvex_xml_handler.hpp"

#include "engine/hub/element_parser.hpp"
#include "engine/hub/group_parser.hpp"
#include "engine/hub/xml_handler_parser.hpp"

namespace {

// The attribute "id", or the default when it is missing or empty.
std::string id_or_default(attribute_map const& attributes, const char* default_id) {
    const std::string id = get_attribute(attributes, "id");
    return id.empty() ? std::string(default_id) : id;
}

}  // namespace

karvex_xml_handler::karvex_xml_handler(boost::shared_ptr<ticker_group_base> const& group,
                                       boost::shared_ptr<ElementHandler> const& index)
    : group_(group), index_(index) {}

karvex_xml_handler::~karvex_xml_handler() = default;

xml_handler* karvex_xml_handler::start_element(std::string const& name, attribute_map const& attributes) {
    if (name == "GROUP") {
        group_->SetGroupId(id_or_default(attributes, "GROUP"));
        return new group_parser(group_, index_);
    }
    if (name == "SECURITY") {
        // An update for an id the index does not hold is dropped.
        sharedTickerElement* found = index_ ? index_->Lookup(id_or_default(attributes, "SECURITY")) : nullptr;
        if (found == nullptr) return nullptr;
        // The index yields a raw pointer, and locking the element's weak self-reference refuses
        // one that no shared pointer owns any more.
        const boost::shared_ptr<sharedTickerElement> element = found->weak_from_this().lock();
        if (!element) return nullptr;
        return new element_parser(element);
    }
    return this;
}
