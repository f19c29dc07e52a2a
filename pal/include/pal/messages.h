// Thread message queues: one per thread that asks for one, created by the thread's first
// message call or message wait and destroyed with the thread. Any thread may post to a queue;
// only its own thread takes messages out of it and dispatches them.
#pragma once

#include "pal/types.h"

#define WM_QUIT 0x0012u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef tagMSG MSG;
typedef tagMSG* LPMSG;
typedef tagMSG* PMSG;

// The calling thread's kernel thread id.
DWORD GetCurrentThreadId();

// Appends a message to the queue of the given thread. FALSE with 1444 when that thread has
// no queue (it never asked for one, or it has ended).
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wParam, LPARAM lParam);

// Asks the calling thread's loop to end: WM_QUIT, with the exit code in wParam, is handed
// out once no other message is left in the queue (it is a flag, not a queued message).
void PostQuitMessage(int exit_code);

// Takes the oldest message of the calling thread's queue that passes the filter: window
// null (all), -1 (thread messages only) or one window; a message range, 0 and 0 meaning all
// (WM_QUIT always passes). PM_REMOVE takes it out; PM_NOREMOVE leaves it. FALSE when none.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filter_min, UINT filter_max, UINT remove);

// There is no keyboard input to translate: no effect, returns FALSE.
BOOL TranslateMessage(const MSG* message);

// Runs the call a message carries (the layer's own way to run a call on a thread's loop), once,
// on the calling thread.
// Other thread messages (window null) are not dispatched. Returns 0. An exception thrown by
// the call leaves through this function to the loop that dispatched it.
LRESULT DispatchMessageW(const MSG* message);
