// QueueUserWorkItem on one process-wide pool of worker threads that grows while every worker is
// busy, so a work item that blocks for long never holds up the others. Any thread may queue work;
// the pool never keeps the process from exiting, and work still running at exit is abandoned.
#pragma once

#include "pal/types.h"

typedef void* PVOID;
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define WT_EXECUTEDEFAULT 0x00000000u

// Runs function(context) soon on a pool thread; every flag value is served like
// WT_EXECUTEDEFAULT. A new worker starts whenever no idle one is free (up to a cap, beyond which
// work waits its turn). An exception that escapes the function is caught and reported on
// std::cerr. FALSE with 87 for a null function, FALSE with 8 when no worker thread can be made.
BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags);
