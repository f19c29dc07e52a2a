// The layer's handle table: every HANDLE and SOCKET names one kernel object here. Handle values
// come from a counter and are never reused, so a late use of a closed handle fails with
// ERROR_INVALID_HANDLE instead of reaching a newer object. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "pal/errors.h"
#include "pal/types.h"

namespace pal {

class io_set;
class overlapped_object;
class port_object;
class event_object;

// Base of everything a handle can name. Objects that can be waited on give a descriptor
// that polls readable while the object is signalled, once a poll is announced (begin_poll).
// Every object is made shared, so it can hand out references to itself.
class kernel_object : public std::enable_shared_from_this<kernel_object> {
public:
    kernel_object() = default;
    kernel_object(const kernel_object&) = delete;
    kernel_object& operator=(const kernel_object&) = delete;
    virtual ~kernel_object();

    // Descriptor that is readable while the object is signalled and a wait has announced its
    // poll (begin_poll); -1 when it cannot be waited on.
    virtual int wait_descriptor() const;
    // A wait is about to poll the descriptor, and has ended its poll: an object that keeps its
    // state in memory makes the descriptor readable only while a poll needs it (an unnamed
    // event writes its eventfd only then). Calls pair up; nothing by default.
    virtual void begin_poll();
    virtual void end_poll();
    // Whether the object is signalled, when it knows without a system call: 1 or 0; -1 when a
    // wait has to poll its descriptor to tell.
    virtual int signalled_state();
    // Called by a wait that found the descriptor readable. Returns whether the wait is
    // satisfied; an auto-reset object takes its signal here (and answers false when another
    // waiter took it first).
    virtual bool acquire_for_wait();
    // WaitForSingleObject on an object without a wait descriptor waits here (a named mutex
    // does): WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
    // Such objects cannot join a wait on several handles. By default: WAIT_FAILED with 6.
    virtual DWORD wait_alone(DWORD milliseconds);
    // Called once, when the handle that named the object is closed (pending I/O ends here).
    virtual void on_handle_closed();
    // The sockets that a wait on this object polls and serves as it waits (an event that
    // requests of a port's sockets set); null by default. The set lives as long as the object.
    virtual io_set* attached_io();

    // The object as one of the kinds that every transfer, completion and event call looks up,
    // or null: cheaper than a dynamic_cast on those paths.
    virtual overlapped_object* as_overlapped() { return nullptr; }
    virtual port_object* as_port() { return nullptr; }
    virtual event_object* as_event() { return nullptr; }

    // The handle that names the object; 0 before it is entered in the table.
    std::uintptr_t handle_value() const { return handle_value_; }

private:
    friend HANDLE insert_handle(std::shared_ptr<kernel_object> object);
    std::uintptr_t handle_value_ = 0;
};

// Enters the object in the table and returns its new handle.
HANDLE insert_handle(std::shared_ptr<kernel_object> object);

// The object a handle names, or null (last error 6) for an unknown or closed handle.
std::shared_ptr<kernel_object> find_object(HANDLE handle);
// The same, leaving the last error alone: for the layer's own look-ups on a caller's behalf.
std::shared_ptr<kernel_object> look_up_object(HANDLE handle);

// The object a handle names when it is of type T; null with last error 6 otherwise.
template <class T>
std::shared_ptr<T> find_object_as(HANDLE handle) {
    std::shared_ptr<kernel_object> found = look_up_object(handle);
    T* object = nullptr;
    if (found) {
        if constexpr (std::is_same_v<T, overlapped_object>)
            object = found->as_overlapped();
        else if constexpr (std::is_same_v<T, port_object>)
            object = found->as_port();
        else if constexpr (std::is_same_v<T, event_object>)
            object = found->as_event();
        else
            object = dynamic_cast<T*>(found.get());
    }
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::shared_ptr<T>(std::move(found), object);
}

// Removes the handle from the table and returns what it named (null and 6 when unknown),
// after calling on_handle_closed.
std::shared_ptr<kernel_object> close_handle(HANDLE handle);

inline HANDLE socket_to_handle(SOCKET s) {
    return reinterpret_cast<HANDLE>(s);
}
inline SOCKET handle_to_socket(HANDLE h) {
    return reinterpret_cast<SOCKET>(h);
}

}  // namespace pal
