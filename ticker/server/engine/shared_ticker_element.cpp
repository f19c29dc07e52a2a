/*
 * Keeps an element's entry in the ticker's key index in step with its key, recording the key it
 * actually registered under.
 */
#include "engine/shared_ticker_element.hpp"

sharedTickerElement::sharedTickerElement(boost::shared_ptr<ElementHandler> const& index) : index_(index) {}

sharedTickerElement::sharedTickerElement(boost::shared_ptr<ElementHandler> const& index, TickerElement const& source)
    : TickerElement(source), index_(index) {}

sharedTickerElement::~sharedTickerElement() {
    if (index_) index_->Unregister(registered_key_, this);
}

void sharedTickerElement::SetIndex(std::string const& key) {
    if (index_) index_->Unregister(registered_key_, this);
    registered_key_.clear();
    TickerElement::SetIndex(key);
    // registered_key_ was cleared first, so a refused Register leaves the element recorded as
    // holding no entry.
    if (index_ && index_->Register(this, key)) registered_key_ = key;
}

void sharedTickerElement::assign(TickerElement const& source) {
    const bool was_registered = is_registered();
    TickerElement::operator=(source);
    // The copy does not touch registered_key_, so comparing it with the copied key tells whether
    // the entry must move.
    if (was_registered && registered_key_ != GetIndex()) SetIndex(GetIndex());
}

bool sharedTickerElement::is_registered() const {
    return index_ && !registered_key_.empty() && index_->Lookup(registered_key_) == this;
}
