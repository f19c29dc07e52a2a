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
    // After a yield the yielded object waits last, behind the others and the queue's input: one
    // wait looks at them all, and the yielded object wins only when nothing else is ready.
    const std::size_t last =
        yielded == nullptr
            ? objects.size()
            : static_cast<std::size_t>(std::find(objects.begin(), objects.end(), yielded) - objects.begin());
    yielded = nullptr;
    const bool reordered = last + 1 < objects.size();
    if (reordered) {
        others.assign(handles.begin(), handles.begin() + last);
        others.insert(others.end(), handles.begin() + last + 1, handles.end());
        others.push_back(handles[last]);
    }
    const std::vector<HANDLE>& waited = reordered ? others : handles;
    const DWORD count = static_cast<DWORD>(waited.size());
    // Longer than a DWORD can say means no time-out at all.
    const DWORD wait_time = milliseconds > INFINITE ? INFINITE : static_cast<DWORD>(milliseconds);
    const DWORD result = MsgWaitForMultipleObjectsEx(count, waited.data(), wait_time, all_queue_input, MWMO_ALERTABLE);
    if (result == WAIT_OBJECT_0 + count) {
        dispatch_queued_messages();
        return true;
    }
    if (result < WAIT_OBJECT_0 + count) {
        std::size_t index = result - WAIT_OBJECT_0;
        if (reordered) index = index + 1 == count ? last : index < last ? index : index + 1;
        tagMSG queued;
        if (index == last && PeekMessageW(&queued, nullptr, 0, 0, PM_NOREMOVE)) {
            // The queue's input goes before the yielded object too, which stays signalled.
            dispatch_queued_messages();
            return true;
        }
        objects[index]->on_signalled();
        return true;
    }
    if (result == WAIT_TIMEOUT) return false;
    if (result == WAIT_IO_COMPLETION) return true;
    if (result == WAIT_FAILED) osutil::win32::throw_win32_error("Wait failed", GetLastError());
    osutil::win32::throw_win32_error("Waiting for multiple event objects in reactor", result);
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
