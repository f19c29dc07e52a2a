// Base of the kernel objects that do overlapped I/O (files and sockets): the binding to a
// completion port and the hand-over of a finished request to its port and event.
// Thread-safe: the object's mutex guards the binding and, in derived classes, all I/O state.
#pragma once

#include <memory>

#include "base/annotated_mutex.h"
#include "io/port_object.h"
#include "kernel/kernel_object.h"
#include "pal/file_io.h"
#include "pal/handles.h"

namespace pal {

class overlapped_object : public kernel_object {
public:
    overlapped_object* as_overlapped() override { return this; }

    // ReadFile, WriteFile and CancelIo on this object (their Windows contracts, file_io.h).
    virtual BOOL read(void* buffer, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) = 0;
    virtual BOOL write(const void* data, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) = 0;
    virtual BOOL cancel_io() = 0;

    // Binds the object to a port with a key; false when it is bound already.
    bool bind_to_port(std::shared_ptr<port_object> port, ULONG_PTR key) EXCLUDES(mutex_);
    // Whether a request that succeeds as it is issued skips the port (SetFileCompletionNotificationModes).
    void skip_port_on_success(bool skip) EXCLUDES(mutex_);

protected:
    // Marks a request finished: stores the error and byte count in the OVERLAPPED and queues
    // its packet on the bound port. Returns the request's event (null when none), which the
    // caller sets once it has let go of the mutex. The OVERLAPPED must not be touched after
    // this: the packet's taker may free it at once. Called with mutex_ held, so that the
    // packets of one object reach the port in the order the requests finished.
    HANDLE finish_locked(OVERLAPPED* overlapped, DWORD error, DWORD bytes) REQUIRES(mutex_);
    // The same for a request that finished as it was issued: a success queues no packet when
    // the object skips the port on success. The caller returns TRUE for it then.
    HANDLE finish_at_once_locked(OVERLAPPED* overlapped, DWORD error, DWORD bytes) REQUIRES(mutex_);
    // The port the object is bound to; null when none.
    const std::shared_ptr<port_object>& port_locked() const REQUIRES(mutex_) { return port_; }

    mutex mutex_;

private:
    std::shared_ptr<port_object> port_ GUARDED_BY(mutex_);
    ULONG_PTR key_ GUARDED_BY(mutex_) = 0;
    bool skip_port_on_success_ GUARDED_BY(mutex_) = false;
};

// Sets a finished request's event, when it has one.
void signal_request_event(HANDLE event);

}  // namespace pal
