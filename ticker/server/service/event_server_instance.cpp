#include "service/event_server_instance.hpp"

#include <exception>
#include <iostream>

#include "service/event_server_core.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/os/one_line.hpp"

event_server_instance::event_server_instance(boost::shared_ptr<soul::asyncore> loop,
                                             boost::shared_ptr<soul::logger_base> logger, std::string const& service)
    : logger(logger) {
    try {
        core.reset(new event_server_core(loop, logger, service));
    } catch (std::exception const& failure) {
        // The service goes on without an event server.
        std::cerr << "Could not start event server: " << soul::one_line(failure.what()) << "\n";
    }
}

event_server_instance::~event_server_instance() {
    logger.reset();
    core.reset();
}

void event_server_instance::send_log_event(std::string const& text, std::string const& text_with_ttl) {
    if (core) core->send_log_event(text, text_with_ttl);
}

int event_server_instance::listening_port() const {
    return core ? core->port() : 0;
}
