// The check every data-hub subscribe URL passes before a subscription is made: the URL goes
// into the hub request's lines as it stands, so no control character may reach them.
// Pure function; any thread.
#pragma once

#include <string>

// Throws std::invalid_argument naming the URL (its bytes escaped) when it holds a byte below
// 0x20 (CR, LF, TAB and the rest) or DEL.
void check_subscribe_url(std::string const& url);
