#include "channels/object_name.hpp"

#include "pal/windows.h"
#include "soul/os/win32_error.hpp"

void refuse_cut_object_name(std::string const& what, std::string const& name) {
    if (name.find('\0') == std::string::npos) return;
    std::string shown;
    for (char c : name) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    soul::osutil::win32::throw_win32_error((what + shown).c_str(), ERROR_INVALID_NAME);
}
