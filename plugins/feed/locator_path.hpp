// The feed path of a feed plug-in instance, from its locator and sub-locator texts.
#pragma once

#include <string>

namespace feed {

// The two texts joined with exactly one "/" between them; an empty side gives the other side.
std::string join_locator_path(std::string const& a, std::string const& b);

// The joined path with a leading "/" (the receiver stores every path that way); "" stays "".
// Only the seam and the first character are normalised.
std::string build_locator_key(std::string const& locator, std::string const& sublocator);

}  // namespace feed
