// strip_formatters: removes the "{count}" prefixes of plaintalk's counted fields from a text, so
// that a reply can be compared with the line it is expected to equal. A plain function; any
// thread.
#pragma once

#include <string>

// Drops every "{" up to the next "}", both included; a "}" met outside such a part is copied,
// and text after a "{" that is never closed is dropped.
std::string strip_formatters(std::string text);
