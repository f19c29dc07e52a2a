#include "soul/log/is_console.hpp"

#include "pal/windows.h"

namespace soul {

bool is_console(void* handle) {
    // Only a console takes a write of no bytes.
    DWORD written = 0;
    return WriteConsoleA(handle, "", 0, &written, nullptr) != FALSE;
}

}  // namespace soul
