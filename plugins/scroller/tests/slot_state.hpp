// Whether a ticker's element slot holds a record for the renderer: the test's view of the named
// objects, apart from the test files that talk TCP, whose socket calls the platform headers would
// shadow. Test thread only.
#pragma once

#include <string>

bool element_slot_full(std::string const& ticker_name);
