// soul::waitable_object: anything that owns a waitable handle and wants to be called back on the
// loop's thread when it is signalled. It is registered with its dispatcher for exactly its
// lifetime. Used on the loop's thread only.
#pragma once

#include "pal/windows.h"

namespace soul {

class event_dispatcher;

class waitable_object {
public:
    // Registers the object with the dispatcher. The handle stays the derived class's to close.
    waitable_object(event_dispatcher& dispatcher, HANDLE handle);
    // Unregisters the object.
    ~waitable_object();
    waitable_object(const waitable_object&) = delete;
    waitable_object& operator=(const waitable_object&) = delete;

    // Called on the loop's thread when the wait reports the handle as signalled.
    virtual void on_signalled() = 0;

    HANDLE get_handle() const;

protected:
    event_dispatcher* dispatcher;
    HANDLE handle;
};

}  // namespace soul
