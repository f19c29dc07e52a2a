// One labelled value of a ticker element: ((label, attribute), text). The label names the part
// of the design the value fills, the attribute says what the value is for that part. A value type.
#pragma once

#include <string>
#include <utility>

typedef std::pair<std::pair<std::string, std::string>, std::string> element_value;
