// ticker_group_base: a group as the data-hub parsers and the COM ticker control object see it,
// without depending on the group class itself. Holders keep it by boost::shared_ptr; it is never
// deleted through this interface. Loop thread only.
// The hub side (hub/) includes this interface, the element, the key index and the element map,
// and never ticker_group.hpp or another header of the group or the carousel; no header here
// includes the hub side, and the group and the carousel include it in their sources only. This
// header is where the dependency between the two folders turns one way.
#pragma once

#include <string>

#include "engine/element_map.hpp"
#include "engine/ticker_element.hpp"

class ticker_group_base {
public:
    // Takes a new element map from the hub; afterwards the argument holds what the caller discards.
    virtual void ReplaceElements(element_map& elements) = 0;
    // Stores the hub group id.
    virtual void SetGroupId(std::string const& id) = 0;
    // The element documents of all elements, as UTF-16 text.
    virtual std::wstring GetElementsXml() = 0;
    // Copies the element with the key out; false when there is none.
    virtual bool GetElement(std::string const& key, TickerElement& element) = 0;

protected:
    ~ticker_group_base() = default;
};
