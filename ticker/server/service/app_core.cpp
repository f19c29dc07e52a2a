#include "service/app_core.hpp"

#include <boost/weak_ptr.hpp>

#include "service/event_server_instance.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "soul/loop/asyncore.hpp"

namespace {

// Written once before other threads start, read afterwards: no lock is needed.
boost::weak_ptr<app_core> process_app_core;

}  // namespace

app_core::app_core(boost::shared_ptr<soul::asyncore> loop, boost::shared_ptr<event_server_instance> event_server,
                   boost::shared_ptr<soul::logger_base> const& logger, int tickertalk_port,
                   bool ignore_inactive_kx_groups)
    : event_server_(std::move(event_server)),
      loop_(std::move(loop)),
      logger_(logger),
      tickertalk_port_(tickertalk_port),
      ignore_inactive_kx_groups_(ignore_inactive_kx_groups) {}

void app_core::attach(boost::shared_ptr<tickers_interface> tickers, boost::shared_ptr<tickertalk_factory> tickertalk) {
    tickers_ = std::move(tickers);
    tickertalk_ = std::move(tickertalk);
}

void app_core::detach() {
    tickers_.reset();
    tickertalk_.reset();
}

void set_process_app_core(boost::shared_ptr<app_core> const& core) {
    process_app_core = core;
}

boost::shared_ptr<app_core> lock_process_app_core() {
    return process_app_core.lock();
}

void release_app_core(boost::shared_ptr<app_core>& core) {
    set_process_app_core(boost::shared_ptr<app_core>());
    if (core) {
        // The connections' protocols reach the registry without holding it: they stop first, so
        // that no request the loop still delivers while it shuts down reaches a released registry.
        if (core->tickertalk()) core->tickertalk()->stop_serving();
        core->detach();
    }
    core.reset();
}
