// The names of run-once groups: "runonce_" and a number counted once for the whole process,
// from 0, whichever ticker asks. Any thread.
#pragma once

#include <string>

// "runonce_" followed by the next number.
std::string next_run_once_group_name();

// Starts the numbering again at 0 (for tests that check the names).
void restart_run_once_numbering();
