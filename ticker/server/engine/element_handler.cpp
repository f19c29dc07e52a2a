#include "engine/element_handler.hpp"

void ElementHandler::Register(sharedTickerElement* element, std::string key)
{
    if (key.empty() || element == nullptr) return;
    elements_.insert(std::make_pair(key, element));
}

void ElementHandler::Unregister(std::string key, sharedTickerElement const* element)
{
    if (key.empty()) return;
    const auto found = elements_.find(key);
    if (found != elements_.end() && found->second == element) elements_.erase(found);
}

sharedTickerElement* ElementHandler::Lookup(std::string key) const
{
    if (key.empty()) return nullptr;
    const auto found = elements_.find(key);
    return found != elements_.end() ? found->second : nullptr;
}
