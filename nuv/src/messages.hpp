// The host's messages as they come: hands each error message a plug-in gives the host, and each
// line of the host's console, to the watcher the controlling side installed (watch_messages in
// nuv/stand_in.hpp), one call at a time. Any thread.
#pragma once

#include <string>

namespace nuvhost {

// Tells the watcher, if one is installed, of a message of that kind ("error", "console").
void tell_message(const char* kind, std::string const& text);

}  // namespace nuvhost
