// Element: the Scroller's in-scene instance of one design, and what its triples set on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "nuvutil/objects.hpp"

struct Element {
    std::string design;  // the header the element was made for; its key in the element cache
    float startX = 0;
    float farX = 0;
    float farY = 0;
    float startY = 0;
    nuvutil::container container;  // the element's own copy of the design
    float minSpacing = 0;
    float padding = 0;
    int duration = 0;                                 // fields until the next flip, 0 for the group's interval
    std::map<std::string, nuvutil::container> parts;  // the containers of the copy by name
    std::vector<std::string> onEnter;                 // host commands once the properties are applied
    std::vector<std::string> onInside;                // host commands when the group starts its next element
    std::vector<std::string> onExit;                  // host commands when the element retires
};
