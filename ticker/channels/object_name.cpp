#include "channels/object_name.hpp"

#include "pal/windows.h"
#include "soul/os/win32_error.hpp"
#include "soul/log/peer_text.hpp"

void refuse_cut_object_name(std::string const& what, std::string const& name) {
    if (name.find('\0') == std::string::npos) return;
    soul::osutil::win32::throw_win32_error((what + soul::peer_text(name).str()).c_str(), ERROR_INVALID_NAME);
}
