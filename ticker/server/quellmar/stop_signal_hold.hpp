// The hold on SIGINT and SIGTERM from the program's first instruction of its own code until its
// stop route takes them: a stop that comes while the libraries' static objects are made, the
// timer is calibrated or the servers are built stays pending instead of ending the process, and
// the route, once armed, takes it up. A registration run lets go of the hold, so a stop ends it
// as before. Main thread, before any other thread is made.
#pragma once

// Blocks SIGINT and SIGTERM in the calling thread and keeps the mask it had; a second call keeps
// the first mask.
void hold_stop_signals();
// Puts back the mask the program had before the hold; a stop that came meanwhile then takes its
// action. Nothing happens without a hold.
void release_stop_signals();
