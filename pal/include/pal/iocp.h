// I/O completion ports: a queue of completion packets that overlapped requests of the files and
// sockets bound to it (file_io.h) and PostQueuedCompletionStatus fill. Any thread may bind,
// post and dequeue; a port is a handle and CloseHandle ends it.
#pragma once

#include "pal/types.h"

struct OVERLAPPED;
typedef ULONG_PTR* PULONG_PTR;

// With INVALID_HANDLE_VALUE and no port: creates a port. With a file or socket handle and a
// port: binds the handle to the port with the key, so its requests complete there; returns
// the port. With a handle and no port: creates a port and binds the handle to it. NULL with 87
// for a handle that is already bound (or INVALID_HANDLE_VALUE with a port), 6 for an unknown
// handle. The thread count is ignored.
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existing_port, ULONG_PTR completion_key, DWORD thread_count);

// Takes the oldest packet, waiting up to `milliseconds` (0: no wait; INFINITE: no limit).
// A packet of a successful request: TRUE. Of a failed one: FALSE, *overlapped set and the last
// error the request's error. No packet in time: FALSE, *overlapped null, last error 258.
// The port closed while waiting: FALSE, *overlapped null, last error 735. A bad port: 6.
BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, PULONG_PTR completion_key, OVERLAPPED** overlapped,
                               DWORD milliseconds);

// Queues a successful packet with the given values. FALSE with 6 for a handle that is no port.
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR completion_key, OVERLAPPED* overlapped);

// Completion modes of a file or socket (SetFileCompletionNotificationModes).
#define FILE_SKIP_COMPLETION_PORT_ON_SUCCESS 0x1
#define FILE_SKIP_SET_EVENT_ON_HANDLE 0x2

// With FILE_SKIP_COMPLETION_PORT_ON_SUCCESS, a request of the file that succeeds as it is
// issued (the call returns TRUE) queues no packet on its port; its OVERLAPPED's event is still
// set. A request that fails at once, or finishes later, goes through the port as before.
// FILE_SKIP_SET_EVENT_ON_HANDLE concerns the handle's own event, which this layer does not
// have: it is accepted and changes nothing. FALSE with 6 for a handle that does no overlapped
// I/O, 87 for other flags.
BOOL SetFileCompletionNotificationModes(HANDLE file, UCHAR flags);
