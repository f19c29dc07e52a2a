// ElementHandler: the key index of one ticker, from element key to the shared element that
// data-hub updates reach under that key. It does not own the elements; each element removes
// its own entry. Shared by the ticker's hub manager, parsers and elements; loop thread only.
// The element is only declared here: shared elements include the index, never the other way.
#pragma once

#include <map>
#include <string>

class sharedTickerElement;

class ElementHandler {
public:
    // Adds (key, element) unless the key is empty or already present (an existing entry stays);
    // true when the entry was added.
    bool Register(sharedTickerElement* element, std::string const& key);
    // Removes the entry for the key only when it points to this element, so that an element
    // that is not (or no longer) the indexed one never takes another element's entry away.
    void Unregister(std::string const& key, sharedTickerElement const* element);
    // The element under the key, or null (always null for the empty key).
    sharedTickerElement* Lookup(std::string const& key) const;

    std::size_t size() const { return elements_.size(); }

private:
    std::map<std::string, sharedTickerElement*> elements_;
};
