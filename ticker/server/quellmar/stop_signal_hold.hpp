// The hold on the stop signals (SIGINT, SIGTERM and the hang-up, SIGHUP) from the program's
// first instruction of its own code until its stop route takes them: a stop that comes while the
// libraries' static objects are made, the timer is calibrated or the servers are built stays
// pending instead of ending the process, and the route, once armed, takes it up. Started through
// the launcher, the program inherits the hold (blocked since the launcher's first instruction) and
// keeps it. A registration run lets go of the hold, so a stop ends it as before. Main thread,
// before any other thread is made.
#pragma once

// Blocks the stop signals in the calling thread.
void hold_stop_signals();
// Unblocks the stop signals in the calling thread, whether this program or the launcher before
// it blocked them; a stop that came meanwhile then takes its action. Their actions (an ignored
// SIGINT or SIGHUP stays ignored) are left as they are.
void release_stop_signals();
