/*
 * Makes a named mutex, not owned when new and with everyone access, or opens the existing one;
 * lock() waits on it and unlock() releases it for the calling thread, and close() gives up the
 * handle.
 */
#include "channels/named_mutex.hpp"

#include "channels/everyone_security_attributes.hpp"
#include "channels/object_name.hpp"

named_mutex::named_mutex(std::string const& name) : handle_(INVALID_HANDLE_VALUE) {
    static const char what[] = "Couldn't create mutex named ";
    refuse_cut_object_name(what, name);
    everyone_security_attributes everyone;
    HANDLE created = CreateMutexA(&everyone, FALSE, name.c_str());
    if (created == nullptr) throw_object_error(what + name, GetLastError());
    handle_ = created;
}

named_mutex::~named_mutex() {
    close();
}

void named_mutex::close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool named_mutex::lock(DWORD milliseconds) {
    const DWORD outcome = WaitForSingleObject(handle_, milliseconds);
    // WAIT_ABANDONED still gives this thread ownership: the previous holder ended while holding
    // it.
    return outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED;
}

void named_mutex::unlock() {
    ReleaseMutex(handle_);
}
