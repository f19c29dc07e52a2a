/*
 * Wraps an optional event_server_core: the constructor tries to build it and, if that throws,
 * reports on standard error and leaves core_ null; each other method forwards to the core only
 * when it exists, so the service runs on without an event server.
 */
#include "service/event_server_instance.hpp"

#include <exception>
#include <iostream>

#include "service/event_server_core.hpp"
#include "service/port_failure.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/socket_error.hpp"

event_server_instance::event_server_instance(boost::shared_ptr<soul::asyncore> loop,
                                             boost::shared_ptr<soul::logger_base> logger, std::string const& service)
    : logger_(logger) {
    try {
        // A bind failure also prints the port advice from event_server_port_failure; any other
        // std::exception prints only its reason.
        core_.reset(new event_server_core(loop, logger, service));
    } catch (soul::net::bind_failed const& failure) {
        // The service goes on without an event server.
        std::cerr << "Could not start event server: " << soul::one_line(failure.what()) << "\n"
                  << event_server_port_failure(service);
    } catch (std::exception const& failure) {
        std::cerr << "Could not start event server: " << soul::one_line(failure.what()) << "\n";
    }
}

event_server_instance::~event_server_instance() {
    logger_.reset();
    core_.reset();
}

void event_server_instance::send_log_event(std::string const& text, std::string const& text_with_ttl) {
    if (core_) core_->send_log_event(text, text_with_ttl);
}

void event_server_instance::set_stall_time_limit(unsigned long milliseconds) {
    if (core_) core_->set_stall_time_limit(milliseconds);
}

int event_server_instance::listening_port() const {
    return core_ ? core_->port() : 0;
}
