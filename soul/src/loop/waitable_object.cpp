/*
 * Ties an object's handle to an event dispatcher for the object's whole life: construction
 * registers it, and destruction unregisters it.
 */
#include "soul/loop/waitable_object.hpp"

#include "soul/loop/event_dispatcher.hpp"

namespace soul {

waitable_object::waitable_object(event_dispatcher& dispatcher, HANDLE handle)
    : dispatcher(&dispatcher), handle(handle) {
    dispatcher.register_waitable_event_object(this);
}

waitable_object::~waitable_object() {
    dispatcher->unregister_waitable_event_object(this);
}

HANDLE waitable_object::get_handle() const {
    return handle;
}

}  // namespace soul
