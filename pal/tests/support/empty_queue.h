// Test fixture: leaves the calling thread's message queue empty before and after a test.
// Used on the thread whose queue it empties.
#pragma once

#include "pal/windows.h"

struct empty_queue {
    empty_queue() { drain(); }
    ~empty_queue() { drain(); }
    static void drain() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {}
    }
};
