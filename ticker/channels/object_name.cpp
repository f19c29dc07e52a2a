#include "channels/object_name.hpp"

#include "pal/named.h"
#include "soul/log/peer_text.hpp"
#include "soul/os/win32_error.hpp"

namespace {

// The system's text with `more` after its message, before the message's own line end, so the
// text stays one line.
std::string with_more(std::string text, std::string const& more) {
    std::string line_end;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        line_end.insert(line_end.begin(), text.back());
        text.pop_back();
    }
    return text + more + line_end;
}

// What may mend a failure of that code in the object folder, or "" when the folder is not why.
std::string folder_remedy(DWORD code) {
    if (code == ERROR_ACCESS_DENIED) return pal::named_object_refusal_remedy();
    // Only the folder's account makes its objects; another account's renderer waits for them, also
    // for a service that is not running yet.
    if (code == ERROR_FILE_NOT_FOUND)
        return "the object is not made yet: the ticker service must run and add the ticker (AddTicker), which "
               "makes its objects, and a renderer looks again once a second";
    if (code == ERROR_PATH_NOT_FOUND)
        return "no folder is there: the service makes its object folder when it starts, and a renderer looks "
               "again once a second";
    return "";
}

}  // namespace

void throw_object_error(std::string const& what, DWORD code) {
    std::string text = soul::osutil::win32::win32_error_message(what, code);
    const std::string remedy = folder_remedy(code);
    if (!remedy.empty())
        text = with_more(text, " Looked in the object folder " + pal::named_object_folder() + "; " + remedy);
    throw object_error(text, code);
}

void throw_view_error(std::string const& name, unsigned size, DWORD code) {
    std::string text = soul::osutil::win32::win32_error_message("Couldn't map view", code);
    if (code == ERROR_HANDLE_EOF)
        text = with_more(text, " The file of " + soul::peer_text(name).str() + " in the object folder " +
                                   pal::named_object_folder() + " is shorter than the " + std::to_string(size) +
                                   " bytes of the view: another process cut it short, or made the object smaller. "
                                   "The service makes a ticker's objects anew when the ticker is deleted and added "
                                   "again");
    throw object_error(text, code);
}

void refuse_cut_object_name(std::string const& what, std::string const& name) {
    if (name.find('\0') == std::string::npos) return;
    throw object_error(soul::osutil::win32::win32_error_message(what + soul::peer_text(name).str(), ERROR_INVALID_NAME),
                       ERROR_INVALID_NAME);
}

std::string lost_object_text(std::string const& object) {
    return "The ticker's object " + soul::peer_text(object).str() +
           " lost its file: another process cut it short. Delete the ticker and add it again.";
}
