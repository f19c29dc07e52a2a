// The two markers that open a text given to the ticker in a special form: four 0xFF bytes (the
// text is one word as it stands) and "////" (the text is base64). Pure functions; any thread.
#pragma once

#include <string>

// True when the first four bytes are 0xFF.
bool starts_with_raw_marker(std::string const& text);

// True when the text starts with "////" and holds at least 61 characters.
bool starts_with_encoded_marker(std::string const& text);
