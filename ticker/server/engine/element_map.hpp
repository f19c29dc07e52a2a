// The element map through which a group's elements are held and passed around: map key to
// shared element, in byte-wise key order, which is the order the group hands its elements out.
// Hub elements use the keys "[" + number + "]" + id. A value type; loop thread only.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/shared_ticker_element.hpp"

typedef std::map<std::string, boost::shared_ptr<sharedTickerElement>> element_map;
