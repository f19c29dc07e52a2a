// sharedTickerElement: an element that groups hold by boost::shared_ptr and that data-hub
// updates reach by key through the ticker's key index. It is in the index from SetIndex until
// the next SetIndex or its destruction, and only ever under its own entry. Loop thread only.
#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/element_handler.hpp"
#include "engine/ticker_element.hpp"

class sharedTickerElement : public TickerElement, public boost::enable_shared_from_this<sharedTickerElement> {
public:
    // An element with default fields that refers to the index (which may be empty); not registered.
    explicit sharedTickerElement(boost::shared_ptr<ElementHandler> const& index);
    // A copy of the source's fields that refers to the index; not registered.
    sharedTickerElement(boost::shared_ptr<ElementHandler> const& index, TickerElement const& source);
    // Removes the element's own entry from the index, if it has one.
    ~sharedTickerElement() override;

    sharedTickerElement(sharedTickerElement const&) = delete;
    sharedTickerElement& operator=(sharedTickerElement const&) = delete;

    // Leaves the index under the old key, stores the new key and registers under it (nothing
    // happens in the index for an empty key or one that another element holds).
    void SetIndex(std::string const& key) override;

    // Takes every field of the source while keeping its identity: an element in the index
    // follows a changed key there; one that is not in the index stays out of it.
    void assign(TickerElement const& source);

    boost::shared_ptr<ElementHandler> const& index() const { return index_; }
    // True when the index holds this element under its key.
    bool is_registered() const;

private:
    boost::shared_ptr<ElementHandler> index_;
    // The key under which this element registered itself ("" when it holds no entry).
    std::string registered_key_;
};
