// The one translation from errno to the Windows and Windows Sockets error numbers that every
// layer call uses, and the message table's texts. Pure functions (the setters write the calling
// thread's last error); any thread.
#pragma once

#include "pal/errors.h"

namespace pal {

// Windows error number for an errno value met by a kernel-object or file call.
DWORD win32_error_from_errno(int error_number);
// Windows Sockets error number for an errno value met by a socket call.
int winsock_error_from_errno(int error_number);

// SetLastError(win32_error_from_errno(error_number)).
void set_last_error_from_errno(int error_number);
// WSASetLastError(winsock_error_from_errno(error_number)).
void set_winsock_error_from_errno(int error_number);

// The message table's text for a code, or nullptr when the table has none.
const char* system_message_text(DWORD code);

}  // namespace pal
