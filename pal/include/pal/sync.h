// Events and critical sections. Events are kernel objects named by handles: any thread may
// set, reset, wait on or close them. A critical section is a recursive lock owned by the
// thread that entered it; any thread may enter one.
#pragma once

#include <pthread.h>

#include "pal/handles.h"
#include "pal/types.h"

// An unnamed event (null or empty name): manual- or auto-reset, signalled or not at the start;
// the security attributes are ignored. A named one is shared between processes (named.h:
// manual-reset only; a wide name is taken as its UTF-8 form). NULL on failure.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);

// Signals the event; it stays signalled until reset or, when auto-reset, until one wait takes it.
// FALSE with 6 for a handle that is not an event.
BOOL SetEvent(HANDLE event);
// Makes the event non-signalled. FALSE with 6 for a handle that is not an event.
BOOL ResetEvent(HANDLE event);

// A recursive lock: the owning thread may enter it again and leaves it as often as it entered.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// Blocks until the section is free or already owned by the calling thread.
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
// Frees the section's resources; it must not be owned.
void DeleteCriticalSection(LPCRITICAL_SECTION section);
