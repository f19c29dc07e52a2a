/*
 * Builds the standard-error messages for ports that cannot be opened; both return text ending in a
 * newline and touch no state.
 */
#include "service/port_failure.hpp"

std::string tickertalk_port_failure(std::string const& program, int port, std::string const& error) {
    const std::string number = std::to_string(port);
    // A period is added only when the error text does not end with one: "in use" becomes "in
    // use.", "in use." stays, and an empty error gets the period.
    const bool sentence = !error.empty() && error.back() == '.';
    return program + ": cannot listen on tickertalk port " + number + ": " + error + (sentence ? "" : ".") +
           " Give it another port with --port N (below 1024 only root may listen), or stop the program that holds "
           "port " +
           number + " (a quellmar or tickertalk_demo started before?).\n";
}

std::string event_server_port_failure(std::string const& service) {
    return "The event server's port " + service +
           " could not be opened, so log listeners cannot connect; the rest serves without it. Stop the program "
           "that holds port " +
           service + " (a quellmar or tickertalk_demo started before?) and start this one again to have it.\n";
}
