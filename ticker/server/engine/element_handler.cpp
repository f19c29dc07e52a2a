/*
 * Keeps the key index as a map of raw pointers. Registration never replaces an existing entry, and
 * removal checks the pointer, so two elements sharing one key cannot remove each other's entry.
 */
#include "engine/element_handler.hpp"

bool ElementHandler::Register(sharedTickerElement* element, std::string const& key) {
    if (key.empty() || element == nullptr) return false;
    return elements_.insert(std::make_pair(key, element)).second;
}

void ElementHandler::Unregister(std::string const& key, sharedTickerElement const* element) {
    if (key.empty()) return;
    const auto found = elements_.find(key);
    if (found != elements_.end() && found->second == element) elements_.erase(found);
}

sharedTickerElement* ElementHandler::Lookup(std::string const& key) const {
    if (key.empty()) return nullptr;
    const auto found = elements_.find(key);
    return found != elements_.end() ? found->second : nullptr;
}
