// Whether the system is Windows Vista or later, which decides whether a program re-runs itself
// elevated. Stateless; any thread.
#pragma once

namespace soul {
namespace osutil {
namespace win32 {

// True when GetVersionExA answers and reports major version 6 or more; false otherwise.
bool is_vista_or_later();

}  // namespace win32
}  // namespace osutil
}  // namespace soul
