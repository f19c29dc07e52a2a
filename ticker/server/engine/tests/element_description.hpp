// Printable descriptions of elements and element maps for test comparisons.
// Pure functions; any thread.
#pragma once

#include <string>

#include "engine/element_map.hpp"
#include "engine/ticker_element.hpp"

// "label.attribute=text" for each value, separated by ",".
inline std::string describe_values(TickerElement const& element) {
    std::string text;
    for (element_value const& v : element.values) {
        if (!text.empty()) text += ",";
        text += v.first.first + "." + v.first.second + "=" + v.second;
    }
    return text;
}

// "key{values}".
inline std::string describe_element(TickerElement const& element) {
    return element.GetIndex() + "{" + describe_values(element) + "}";
}

// "map key=key{values}" for each entry in map order, separated by " ".
inline std::string describe_map(element_map const& elements) {
    std::string text;
    for (element_map::value_type const& entry : elements) {
        if (!text.empty()) text += " ";
        text += entry.first + "=" + describe_element(*entry.second);
    }
    return text;
}
