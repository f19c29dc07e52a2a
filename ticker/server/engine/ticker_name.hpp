// ticker_name: the rule a ticker's name keeps before the registry makes anything for it, checked
// by every entry that creates tickers (the registry for tickertalk, the COM ticker list before it
// answers). Stateless; any thread.
#pragma once

#include <string>

// The refusal of the empty name: it would name no objects of its own, since a ticker's channel
// objects are named by a prefix and the name ("mem" alone is no ticker's slot).
extern const char* const empty_ticker_name_text;
// The refusal of a name that a ticker's objects cannot hold in their file names.
extern const char* const ticker_name_too_long_text;

// Why the name cannot be a new ticker's, or nullptr when it can. A name too long is refused
// without being copied or read past its bound, so a huge one costs no more than a short one.
const char* ticker_name_refusal(std::string const& name);
