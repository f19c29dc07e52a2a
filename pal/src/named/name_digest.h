// The fixed-length digest that stands for an object name too long for a file name of the object
// folder: SHA-256, from the system's crypto library, as 64 lower-case hexadecimal digits. Pure
// function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pal {

std::string name_digest(std::string_view name);

}  // namespace pal
