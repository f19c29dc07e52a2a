#include "channels/object_name.hpp"

#include <stdexcept>

#include "pal/windows.h"
#include "soul/os/win32_error.hpp"
#include "soul/log/peer_text.hpp"

void throw_object_error(std::string const& what, DWORD code) {
    std::string text = soul::osutil::win32::win32_error_message(what, code);
    if (code == ERROR_ACCESS_DENIED || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        // Before the system message's own line end, so the text stays one line.
        std::string line_end;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            line_end.insert(line_end.begin(), text.back());
            text.pop_back();
        }
        text += " Looked in the object folder " + pal::named_object_folder() + "; " +
                pal::named_object_access_remedy() + line_end;
    }
    throw std::runtime_error(text);
}

void refuse_cut_object_name(std::string const& what, std::string const& name) {
    if (name.find('\0') == std::string::npos) return;
    soul::osutil::win32::throw_win32_error((what + soul::peer_text(name).str()).c_str(), ERROR_INVALID_NAME);
}
