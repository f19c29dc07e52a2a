/*
 * Wraps a manual-reset event, created unsignalled, that registers with the dispatcher through its
 * base. When a wait wakes on it, on_signalled resets it, so one signal is handled once.
 */
#include "soul/loop/notify_event.hpp"

#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

HANDLE create_notify_handle() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) osutil::win32::throw_win32_error("Couldn't create event object", GetLastError());
    return event;
}

}  // namespace

notify_event::notify_event(event_dispatcher& dispatcher) : waitable_object(dispatcher, create_notify_handle()) {}

notify_event::~notify_event() {
    CloseHandle(handle);
}

void notify_event::on_signalled() {
    if (!ResetEvent(handle)) osutil::win32::throw_win32_error("Couldn't reset notify event", GetLastError());
}

}  // namespace soul
