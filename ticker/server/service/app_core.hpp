// app_core: the one process-wide wiring object of the ticker service: the event loop, the root
// logger, the event server, the ticker registry, the tickertalk server object and two start-up
// options. The ticker registry is handed it and hands each supplier what the supplier needs of
// it; the message loop and the COM objects find it through the process-wide reference. Held by
// boost::shared_ptr; filled on the main thread before the loop runs, then used on the loop's
// thread only.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"

namespace soul {
class asyncore;
}

class event_server_instance;
class tickers_interface;
class tickertalk_factory;

class app_core : public boost::enable_shared_from_this<app_core> {
public:
    // The ticker registry and the tickertalk factory start empty; the start-up stores them.
    app_core(boost::shared_ptr<soul::asyncore> loop, boost::shared_ptr<event_server_instance> event_server,
             boost::shared_ptr<soul::logger_base> const& logger, int tickertalk_port, bool ignore_inactive_kx_groups);

    app_core(app_core const&) = delete;
    app_core& operator=(app_core const&) = delete;

    // Stores the ticker registry (the ticker_manager) and the tickertalk server object, which
    // broadcasts the ticker notifications and may be empty for a program without one: the
    // start-up's last step. A second call replaces both.
    void attach(boost::shared_ptr<tickers_interface> tickers, boost::shared_ptr<tickertalk_factory> tickertalk);
    // Lets go of the registry and the tickertalk server object, which hold the core in turn.
    void detach();

    // The log-event server; the registry hands it to each supplier, which sends its log events
    // through it. May be empty, for a program that runs the engine without one: the events then
    // go nowhere.
    boost::shared_ptr<event_server_instance> const& event_server() const { return event_server_; }
    // The ticker registry; empty until attach() and after detach().
    boost::shared_ptr<tickers_interface> const& tickers() const { return tickers_; }
    // The tickertalk server object; empty until attach() and after detach().
    boost::shared_ptr<tickertalk_factory> const& tickertalk() const { return tickertalk_; }
    // A further handle on the program's one event loop.
    boost::shared_ptr<soul::asyncore> const& loop() const { return loop_; }
    // The root logger.
    boost::shared_ptr<soul::logger_base> const& logger() const { return logger_; }
    // The value of the option "port".
    int tickertalk_port() const { return tickertalk_port_; }
    // The option "ignore-inactive-kx-groups"; every new ticker is made with it.
    bool ignore_inactive_kx_groups() const { return ignore_inactive_kx_groups_; }

private:
    // Fixed at construction: every ticker and the COM objects read them.
    const boost::shared_ptr<event_server_instance> event_server_;
    const boost::shared_ptr<soul::asyncore> loop_;
    const boost::shared_ptr<soul::logger_base> logger_;
    const int tickertalk_port_;
    const bool ignore_inactive_kx_groups_;
    // Stored by attach(), let go by detach(): the registry and the server hold the core in turn.
    boost::shared_ptr<tickers_interface> tickers_;
    boost::shared_ptr<tickertalk_factory> tickertalk_;
};

// Sets the process-wide reference to the wiring object: once, by the program main, right after
// making it and before any other thread or COM call can read it. An empty pointer clears it.
void set_process_app_core(boost::shared_ptr<app_core> const& core);

// The wiring object, locked from the process-wide reference each time it is needed; empty
// when the program is not, or no longer, set up.
boost::shared_ptr<app_core> lock_process_app_core();

// Ends the wiring the program main made: the tickertalk server stops serving (its connections
// drop the requests they have not answered and close), the process-wide reference is cleared,
// the core lets go of the registry and the tickertalk server (the registry holds the core in
// turn), and the caller's core is let go. Once the caller drops its own registry reference, the
// tickers, their suppliers and their named objects go, while the loop their suppliers wait on
// still stands.
void release_app_core(boost::shared_ptr<app_core>& core);
