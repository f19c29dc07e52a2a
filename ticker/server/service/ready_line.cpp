/*
 * Builds the startup line: an event server port of 0 reads as no event server, and an empty COM
 * socket name is left out.
 */
#include "service/ready_line.hpp"

std::string ready_line(int tickertalk_port, int event_server_port, std::string const& com_socket) {
    std::string line = "Ready: tickertalk on port " + std::to_string(tickertalk_port);
    line += event_server_port != 0 ? ", event server on port " + std::to_string(event_server_port)
                                   : std::string(", no event server (it could not listen)");
    if (!com_socket.empty()) line += ", COM server socket " + com_socket;
    return line + "\n";
}
