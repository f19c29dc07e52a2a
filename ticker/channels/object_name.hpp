// The errors of the channels' named objects: the check that an object name reaches the system
// whole, and the exception that carries why an object could not be made, opened or mapped. The
// system's calls take a name as a C string, so a name holding a NUL byte would silently name
// another object (the part before the NUL). Any thread.
#pragma once

#include <stdexcept>
#include <string>

#include "pal/windows.h"

// A named object that could not be made, opened or mapped: the Windows error text, and its code
// for a caller that decides whether trying again may help.
class object_error : public std::runtime_error {
public:
    object_error(std::string const& text, DWORD code) : std::runtime_error(text), code_(code) {}
    DWORD code() const { return code_; }
    // Whether no later attempt can mend it: a name the system refuses stays refused.
    bool lasting() const { return code_ == ERROR_INVALID_NAME || code_ == ERROR_FILENAME_EXCED_RANGE; }

private:
    DWORD code_;
};

// Throws the object_error of code `code` with the Windows error text of `what`, as
// throw_win32_error words it; where the object folder may be why an object could not be made or
// opened, the text goes on after the system's message, on the same line, with the folder looked in
// and what may mend it: access denied names the folder's group that a renderer of another account
// joins (or what mends the folder, when the folder itself is refused, and what was refused in it,
// why and what mends that, when a file or name there was); an object not found is not made yet
// (the service must run and add the ticker), and a folder not found is not there yet.
[[noreturn]] void throw_object_error(std::string const& what, DWORD code);

// Throws the object_error "Couldn't map view" of code `code` for a view of `size` bytes of the
// mapping `name`; where the mapping's file ends before the view (ERROR_HANDLE_EOF), the text goes
// on, on the same line, to name the object, the folder and the cut that made it short.
[[noreturn]] void throw_view_error(std::string const& name, unsigned size, DWORD code);

// Throws the object_error 123 (ERROR_INVALID_NAME) with the what-text `what` + the name, its NUL
// bytes written as \0, when the name holds a NUL byte; does nothing otherwise.
void refuse_cut_object_name(std::string const& what, std::string const& name);

// What a process says of an object of a ticker whose file another process cut short under it:
// the same words on both sides of a channel.
std::string lost_object_text(std::string const& object);
