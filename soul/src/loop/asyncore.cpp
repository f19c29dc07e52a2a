/*
 * Wraps a shared loop state as a handle, forwarding each call to the state. A handle built by
 * default or with a logger makes and owns its state and points the state at its own lifespan; a
 * handle built from an existing state only shares it. On destruction an owning handle shuts the
 * loop down and detaches its lifespan, while a sharing handle just drops its reference.
 */
#include "soul/loop/asyncore.hpp"

#include <stdexcept>
#include <utility>

#include <boost/make_shared.hpp>

#include "soul/loop/asyncore_state.hpp"
#include "soul/log/make_default_logger.hpp"

namespace soul {

asyncore::asyncore() : owns_state_(true), state_(boost::make_shared<asyncore_state>(make_default_logger())) {
    state_->set_lifespan(&lifespan_);
}

asyncore::asyncore(boost::shared_ptr<logger_base> logger)
    : owns_state_(true), state_(boost::make_shared<asyncore_state>(logger)) {
    SOUL_LOG(logger, soul::level::trace) << "Constructing asyncore.\n";
    state_->set_lifespan(&lifespan_);
}

// A sharing handle never shuts the loop down, and a null state is refused here rather than at the
// first forwarded call.
asyncore::asyncore(boost::shared_ptr<asyncore_state> state) : owns_state_(false), state_(std::move(state)) {
    if (!state_) throw std::invalid_argument("asyncore: no loop state to share");
}

asyncore::~asyncore() {
    if (owns_state_) {
        // The loop is shut down while the lifespan is still attached; only then is it detached.
        state_->shut_down_loop();
        state_->set_lifespan(nullptr);
        // Then lifespan_ revokes its nodes as it is destroyed, before the state is let go.
    }
}

bool asyncore::process(unsigned long milliseconds) {
    return state_->process(milliseconds);
}

void asyncore::run() {
    state_->run();
}

void asyncore::stop() {
    state_->stop();
}

void asyncore::notify() {
    state_->notify();
}

bool asyncore::quit_signalled() const {
    return state_->quit_signalled();
}

bool asyncore::gathers_output() const {
    return state_->gathers_output();
}

void asyncore::flush_at_step_end(boost::shared_ptr<gathered_output> output) {
    state_->flush_at_step_end(std::move(output));
}

void asyncore::run_on_main_thread(boost::function<void()> const& function, std::string const& name) {
    state_->run_on_main_thread(function, name);
}

void asyncore::run_on_asyncore_thread(boost::function<void()> const& function) {
    // Uses the same queue as `run_on_main_thread`, under a fixed task name.
    run_on_main_thread(function, "asyncore run_on_asyncore_thread");
}

// `schedule_task` adds no wake-up, so this belongs on the loop's thread;
// `run_later_on_main_thread` posts the scheduling to that thread instead.
void asyncore::run_later(boost::function<void()> const& function, std::string const& name, unsigned long milliseconds) {
    state_->schedule_task(function, name, milliseconds);
}

void asyncore::run_later_on_main_thread(boost::function<void()> const& function, std::string const& name,
                                        unsigned long milliseconds) {
    state_->run_later_on_main_thread(function, name, milliseconds);
}

void asyncore::run_in_thread_pool(boost::function<void()> const& function) {
    state_->run_in_thread_pool(function);
}

void asyncore::log_invalid_function(std::string const& name) {
    state_->log_invalid_function(name);
}

void asyncore::post(posted_task* task) noexcept {
    state_->post(task);
}

void asyncore::log_invalid_pool_functions() {
    boost::shared_ptr<logger_base> logger = state_->get_logger();
    SOUL_LOG(logger, soul::level::failure) << "run_in_thread_pool()  - invalid function objects\n";
}

deadline_queue& asyncore::deadlines() {
    return state_->deadlines();
}

boost::shared_ptr<asyncore> asyncore::get_shared_ptr() {
    // Returns a new non-owning handle over the same state, so destroying it leaves the loop
    // running.
    return boost::make_shared<asyncore>(state_);
}

boost::weak_ptr<asyncore_state> asyncore::get_weak_ptr() {
    // The weak reference is to the state, not to this handle.
    return state_;
}

event_dispatcher& asyncore::get_event_dispatcher() {
    return state_->get_event_dispatcher();
}

completion_port_interface& asyncore::get_completion_port() {
    return state_->get_completion_port();
}

boost::shared_ptr<logger_base> asyncore::get_logger() {
    return state_->get_logger();
}

::lifespan* asyncore::get_lifespan() {
    return state_->get_lifespan();
}

}  // namespace soul
