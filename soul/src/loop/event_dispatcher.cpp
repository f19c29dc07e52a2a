/*
 * Runs one step of an event loop: an alertable wait over the registered handles and the thread's
 * message queue. Waitable objects register their handle in handles_, kept parallel to objects_, so
 * a wait result indexes straight into objects_. A signalled object gets on_signalled, queue input
 * is drained and dispatched, and WM_QUIT sets the flag that quit_signalled reports. yield_after
 * names an object that the next wait checks last.
 */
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
    : yielded_(nullptr), reordered_for_(nullptr), quit_(false), logger_(logger) {}

// The reordered copies are not carried over, so reordered_for_ starts null and place_last builds
// them anew.
event_dispatcher::event_dispatcher(const event_dispatcher& other)
    : handles_(other.handles_),
      objects_(other.objects_),
      yielded_(nullptr),
      reordered_for_(nullptr),
      quit_(other.quit_.load()),
      logger_(other.logger_) {}

event_dispatcher& event_dispatcher::operator=(const event_dispatcher& other) {
    handles_ = other.handles_;
    objects_ = other.objects_;
    yielded_ = nullptr;
    reordered_for_ = nullptr;
    quit_ = other.quit_.load();
    logger_ = other.logger_;
    return *this;
}

bool event_dispatcher::process(unsigned long milliseconds) {
    waitable_object* const busy = yielded_;
    yielded_ = nullptr;
    // After a yield the busy object is waited on last, so that one wait serves the others first.
    const bool busy_last = busy != nullptr && place_last(busy);
    const std::vector<HANDLE>& handles = busy_last ? reordered_handles_ : handles_;
    const std::vector<waitable_object*>& objects = busy_last ? reordered_objects_ : objects_;
    const DWORD count = static_cast<DWORD>(handles.size());
    // Longer than a DWORD can say means no time-out at all.
    const DWORD wait_time = milliseconds > INFINITE ? INFINITE : static_cast<DWORD>(milliseconds);
    const DWORD result = MsgWaitForMultipleObjectsEx(count, handles.data(), wait_time, all_queue_input, MWMO_ALERTABLE);
    // A result one past the last handle means the message queue has input: with three handles that
    // is WAIT_OBJECT_0 + 3.
    if (result == WAIT_OBJECT_0 + count) {
        dispatch_queued_messages();
        return true;
    }
    if (result < WAIT_OBJECT_0 + count) {
        // A lower result picks the object at the same index as its handle, in whichever order this
        // wait used.
        waitable_object* const ready = objects[result - WAIT_OBJECT_0];
        // The queue's input comes before the busy object too; its handle stays set for the next step.
        tagMSG queued;
        if (ready == busy && PeekMessageW(&queued, nullptr, 0, 0, PM_NOREMOVE)) {
            dispatch_queued_messages();
            return true;
        }
        ready->on_signalled();
        return true;
    }
    if (result == WAIT_TIMEOUT) return false;
    // An APC ran during the alertable wait, and the step reports that it did work.
    if (result == WAIT_IO_COMPLETION) return true;
    if (result == WAIT_FAILED) osutil::win32::throw_win32_error("Wait failed", GetLastError());
    osutil::win32::throw_win32_error("Waiting for multiple event objects in reactor", result);
}

bool event_dispatcher::place_last(waitable_object* busy) {
    // The order stays as it is while the same object keeps yielding and nothing registers.
    if (busy == reordered_for_) return true;
    const auto found = std::find(objects_.begin(), objects_.end(), busy);
    // An object that is no longer registered is ignored, and the normal order is used.
    if (found == objects_.end()) return false;
    // Example: objects A B C D with busy B at index 1 rotate from there on to A C D B, and the
    // handles move the same way.
    const std::ptrdiff_t at = found - objects_.begin();
    reordered_handles_ = handles_;
    reordered_objects_ = objects_;
    std::rotate(reordered_handles_.begin() + at, reordered_handles_.begin() + at + 1, reordered_handles_.end());
    std::rotate(reordered_objects_.begin() + at, reordered_objects_.begin() + at + 1, reordered_objects_.end());
    reordered_for_ = busy;
    return true;
}

void event_dispatcher::register_waitable_event_object(waitable_object* object) {
    handles_.push_back(object->get_handle());
    objects_.push_back(object);
    // Any cached reordering is stale once the list changes.
    reordered_for_ = nullptr;
}

void event_dispatcher::unregister_waitable_event_object(waitable_object* object) {
    auto found = std::find(objects_.begin(), objects_.end(), object);
    if (found == objects_.end()) return;
    handles_.erase(handles_.begin() + (found - objects_.begin()));
    objects_.erase(found);
    reordered_for_ = nullptr;
    // Otherwise the next process would look up an object that is gone.
    if (yielded_ == object) yielded_ = nullptr;
}

void event_dispatcher::yield_after(waitable_object* object) {
    // Only the latest object is kept, and process clears it at its next call.
    yielded_ = object;
}

void event_dispatcher::cancel_all() {}

bool event_dispatcher::quit_signalled() const {
    return quit_.load();
}

void event_dispatcher::dispatch_queued_messages() {
    tagMSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The message is still translated and dispatched after the flag is set.
            quit_ = true;
            SOUL_LOG(logger_, soul::level::info) << "Got a WM_QUIT message.\n";
        }
        process_message(message);
    }
}

void event_dispatcher::process_message(tagMSG& message) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace soul
