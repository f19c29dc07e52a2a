/*
 * Reports whether the running Windows has major version 6 or above, and false when the version
 * query itself fails.
 */
#include "soul/os/os_version.hpp"

#include "pal/windows.h"

namespace soul {
namespace osutil {
namespace win32 {

bool is_vista_or_later() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwMajorVersion >= 6;
}

}  // namespace win32
}  // namespace osutil
}  // namespace soul
