// The line a server program of the ticker service logs once it has started and is about to
// serve: the ports and the socket it listens on, so that a person or a script sees that it is
// up and where to reach it. Stateless; any thread.
#pragma once

#include <string>

// "Ready: tickertalk on port " + the tickertalk port + ", event server on port " + its port (or
// ", no event server (it could not listen)" when the event server port is 0) + ", COM server
// socket " + the socket's path (left out when empty) + "\n".
std::string ready_line(int tickertalk_port, int event_server_port, std::string const& com_socket);
