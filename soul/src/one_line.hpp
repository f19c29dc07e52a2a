// The line-end stripper is one of the public headers now; sources of the library that include
// it by this name get it from there.
#pragma once

#include "soul/one_line.hpp"
