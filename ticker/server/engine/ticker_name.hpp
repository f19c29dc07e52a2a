// ticker_name: the rule a ticker's name keeps before the registry makes anything for it, checked
// by every entry that creates tickers (the registry for tickertalk, the COM ticker list before it
// answers). Any text its objects can hold names a ticker, the empty text included (its objects
// are then named by their prefixes alone). Stateless; any thread.
#pragma once

#include <string>

// The refusal of a name that a ticker's objects cannot hold in their file names.
extern const char* const ticker_name_too_long_text;

// Why the name cannot be a new ticker's, or nullptr when it can. A name too long is refused
// without being copied or read past its bound, so a huge one costs no more than a short one.
const char* ticker_name_refusal(std::string const& name);
