/*
 * Makes a named manual-reset event, not signalled when new and with everyone access, or opens the
 * existing one, and owns its handle until close().
 */
#include "channels/named_event.hpp"

#include "channels/everyone_security_attributes.hpp"
#include "channels/object_name.hpp"
#include "soul/os/win32_error.hpp"

named_event::named_event(std::string name) : handle_(INVALID_HANDLE_VALUE) {
    static const char what[] = "Couldn't create event named ";
    // The system would take the name only up to a NUL byte, so such a name is refused before the
    // call.
    refuse_cut_object_name(what, name);
    everyone_security_attributes everyone;
    HANDLE created = CreateEventA(&everyone, TRUE, FALSE, name.c_str());
    if (created == nullptr) throw_object_error(what + name, GetLastError());
    // Set only after success, so a throw leaves nothing to close.
    handle_ = created;
}

named_event::~named_event() {
    close();
}

void named_event::close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}
