// ticker_result: the outcome of a ticker registry operation or of a tickertalk ticker command:
// whether it succeeded, and its message or result text (may be empty). A value type.
#pragma once

#include <string>

struct ticker_result {
    bool success = false;
    std::string text;
};
