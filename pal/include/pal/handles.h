// Closing handles. Every HANDLE and SOCKET the layer gives out names one kernel object; handle
// values are never reused, so a late use of a closed handle fails with ERROR_INVALID_HANDLE
// instead of reaching a newer object. Thread-safe.
#pragma once

#include "pal/types.h"

// Closes the handle; the object goes when its last user lets go of it. FALSE with 6 for
// an unknown handle.
BOOL CloseHandle(HANDLE handle);
