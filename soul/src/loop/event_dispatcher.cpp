#include "soul/loop/event_dispatcher.hpp"

#include <algorithm>
#include <ostream>

#include "soul/loop/waitable_object.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

// The queue-status kinds a wait wakes on: every kind except raw input.
const DWORD all_queue_input = 0xFF;

}  // namespace

event_dispatcher::event_dispatcher(const boost::shared_ptr<logger_base>& logger)
    : yielded(nullptr), quit(false), logger(logger) {}

event_dispatcher::event_dispatcher(const event_dispatcher& other)
    : handles(other.handles), objects(other.objects), yielded(nullptr), quit(other.quit.load()), logger(other.logger) {}

event_dispatcher& event_dispatcher::operator=(const event_dispatcher& other) {
    handles = other.handles;
    objects = other.objects;
    yielded = nullptr;
    quit = other.quit.load();
    logger = other.logger;
    return *this;
}

bool event_dispatcher::process(unsigned long milliseconds) {
    if (yielded != nullptr && serve_others_first()) return true;
    const DWORD count = static_cast<DWORD>(handles.size());
    // Longer than a DWORD can say means no time-out at all.
    const DWORD wait_time = milliseconds > INFINITE ? INFINITE : static_cast<DWORD>(milliseconds);
    const DWORD result = MsgWaitForMultipleObjectsEx(count, handles.data(), wait_time, all_queue_input, MWMO_ALERTABLE);
    if (result == WAIT_OBJECT_0 + count) {
        dispatch_queued_messages();
        return true;
    }
    if (result < WAIT_OBJECT_0 + count) {
        objects[result - WAIT_OBJECT_0]->on_signalled();
        return true;
    }
    if (result == WAIT_TIMEOUT) return false;
    if (result == WAIT_IO_COMPLETION) return true;
    if (result == WAIT_FAILED) osutil::win32::throw_win32_error("Wait failed", GetLastError());
    osutil::win32::throw_win32_error("Waiting for multiple event objects in reactor", result);
}

bool event_dispatcher::serve_others_first() {
    waitable_object* const busy = yielded;
    yielded = nullptr;
    const std::size_t skipped =
        static_cast<std::size_t>(std::find(objects.begin(), objects.end(), busy) - objects.begin());
    if (skipped == objects.size()) return false;
    others.assign(handles.begin(), handles.begin() + skipped);
    others.insert(others.end(), handles.begin() + skipped + 1, handles.end());
    const DWORD count = static_cast<DWORD>(others.size());
    const DWORD result = MsgWaitForMultipleObjectsEx(count, others.data(), 0, all_queue_input, MWMO_ALERTABLE);
    if (result == WAIT_OBJECT_0 + count) {
        dispatch_queued_messages();
        return true;
    }
    if (result < WAIT_OBJECT_0 + count) {
        const std::size_t index = result - WAIT_OBJECT_0;
        objects[index < skipped ? index : index + 1]->on_signalled();
        return true;
    }
    // Nothing else is ready (or the look failed): the busy object's own wait follows.
    return false;
}

void event_dispatcher::register_waitable_event_object(waitable_object* object) {
    handles.push_back(object->get_handle());
    objects.push_back(object);
}

void event_dispatcher::unregister_waitable_event_object(waitable_object* object) {
    auto found = std::find(objects.begin(), objects.end(), object);
    if (found == objects.end()) return;
    handles.erase(handles.begin() + (found - objects.begin()));
    objects.erase(found);
    if (yielded == object) yielded = nullptr;
}

void event_dispatcher::yield_after(waitable_object* object) {
    yielded = object;
}

void event_dispatcher::cancel_all() {}

bool event_dispatcher::quit_signalled() const {
    return quit.load();
}

void event_dispatcher::dispatch_queued_messages() {
    tagMSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            SOUL_LOG(logger, soul::level::info) << "Got a WM_QUIT message.\n";
        }
        process_message(message);
    }
}

void event_dispatcher::process_message(tagMSG& message) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace soul
