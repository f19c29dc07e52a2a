// The fixed-length digest (SHA-256, as 64 lower-case hexadecimal digits) that stands for an object
// name too long for a file name of the object folder. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pal {

std::string name_digest(std::string_view name);

}  // namespace pal
