// What a server program of the ticker service says when a port it would serve on cannot be
// opened: which port, the system's error text, and what to do about it. Stateless; any thread.
#pragma once

#include <string>

// One line: program + ": cannot listen on tickertalk port " + port + ": " + the error text, then
// the remedy (another port with --port N, or stopping the program that holds it) and "\n".
std::string tickertalk_port_failure(std::string const& program, int port, std::string const& error);

// The line that follows "Could not start event server: " and the error text: the event server's
// port, that log listeners cannot connect while the program goes on without it, and the remedy.
std::string event_server_port_failure(std::string const& service);
