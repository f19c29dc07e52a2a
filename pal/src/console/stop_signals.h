// The layer's one route for the stop signals SIGINT, SIGTERM and SIGHUP (the hang-up of the
// terminal, as a console window's close): while a receiver is entered, the signal handler only
// writes the signal's number into a pipe, and a thread of the layer reads it there and calls the
// receiver entered last. So no work happens in a signal handler, whatever thread the signal
// interrupts. The route's thread takes the stop signals even where the program blocks them in its
// other threads, which a program may do so that no other thread is ever interrupted by them.
// With no receiver entered the signals have the actions they had before. A SIGINT or SIGHUP the
// process ignores when the first receiver is entered stays ignored, as Windows keeps CTRL+C from
// a process started with it ignored (and nohup keeps a program through a hang-up); SIGTERM is
// taken all the same. A signal blocked in every thread until the route is set up waits for it and
// reaches the receiver then. Any thread may enter and remove receivers.
#pragma once

#include <functional>

namespace pal {

// Enters a receiver; the number to remove it with (never 0). The first receiver installs the
// handlers. 0 when the route cannot be set up (no descriptors for its pipe); errno says why.
int add_stop_signal_receiver(std::function<void(int signal_number)> receiver);
// Removes it; the last one gone puts the earlier signal actions back. A call already under way
// on the route's thread may still finish after this returns.
void remove_stop_signal_receiver(int id);

}  // namespace pal
