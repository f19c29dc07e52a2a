// The check that an object name reaches the system whole. The system's calls take a name as a
// C string, so a name holding a NUL byte would silently name another object (the part before
// the NUL). Any thread.
#pragma once

#include <string>

#include "pal/windows.h"

// Throws the Windows error `code` with the what-text `what`, as throw_win32_error does; where the
// object folder may be why an object could not be made or opened (access denied, not found), the
// text goes on after the system's message, on the same line, with the folder looked in and what
// lets a renderer of another account reach it.
[[noreturn]] void throw_object_error(std::string const& what, DWORD code);

// Throws the Windows error 123 (ERROR_INVALID_NAME) with the what-text `what` + the name, its
// NUL bytes written as \0, when the name holds a NUL byte; does nothing otherwise.
void refuse_cut_object_name(std::string const& what, std::string const& name);
