// Waits on kernel objects and on the calling thread's message queue. Any object whose
// wait_descriptor() is a descriptor can be waited on. Any thread may wait; a message wait
// watches the queue of the thread that calls it.
#pragma once

#include "pal/errors.h"
#include "pal/types.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

// Waits until the object is signalled (WAIT_OBJECT_0) or the time runs out (WAIT_TIMEOUT);
// an auto-reset object is taken by the wait. WAIT_FAILED with 6 for a handle that is
// unknown or cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Wait-any over 1 to 64 handles: WAIT_OBJECT_0 + the lowest signalled index, or WAIT_TIMEOUT.
// WAIT_FAILED with 87 for a count outside 1..64 or wait_all TRUE, with 6 for a bad handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// Wait-any over 0 to 63 handles and the calling thread's message queue (created here when the
// thread has none): WAIT_OBJECT_0 + the lowest signalled index, WAIT_OBJECT_0 + count while the
// queue holds a message of the wake mask's kinds (all queued messages are posted messages), or
// WAIT_TIMEOUT. MWMO_ALERTABLE and MWMO_INPUTAVAILABLE are accepted (no asynchronous calls
// exist to run). WAIT_FAILED with 87 beyond 63 handles or for MWMO_WAITALL, 6 for a bad handle.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask, DWORD flags);
