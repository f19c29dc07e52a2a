// The check that an object name reaches the system whole. The system's calls take a name as a
// C string, so a name holding a NUL byte would silently name another object (the part before
// the NUL). Any thread.
#pragma once

#include <string>

// Throws the Windows error 123 (ERROR_INVALID_NAME) with the what-text `what` + the name, its
// NUL bytes written as \0, when the name holds a NUL byte; does nothing otherwise.
void refuse_cut_object_name(std::string const& what, std::string const& name);
