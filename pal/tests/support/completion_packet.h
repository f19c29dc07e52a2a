// Test helpers for I/O completion ports: a zeroed OVERLAPPED for a new request, and one packet
// taken from a port with what the call returned and the error it left. Used from the thread
// that dequeues.
#pragma once

#include <cstring>

#include "pal/windows.h"

namespace iocp_test {

inline OVERLAPPED fresh_overlapped() {
    OVERLAPPED o;
    std::memset(&o, 0, sizeof o);
    return o;
}

struct completion {
    BOOL ok;
    DWORD error;
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* overlapped;
};

// Waits up to the time for a packet; error is 0 when the call succeeded, else its last error.
inline completion dequeue(HANDLE port, DWORD milliseconds) {
    completion c{};
    SetLastError(0);
    c.ok = GetQueuedCompletionStatus(port, &c.bytes, &c.key, &c.overlapped, milliseconds);
    c.error = c.ok ? 0 : GetLastError();
    return c;
}

}  // namespace iocp_test
