/*
 * Builds one tickertalk_protocol per connection, records it weakly in protocol_table_ under its
 * connection number, and lets a custom deleter take it out again when its last shared owner lets
 * go. alive_ exists only so the deleter can hold a weak copy of it: once the factory is destroyed,
 * that copy expires and the deleter leaves the table alone. stop_serving marks the factory stopped
 * and passes the stop to every protocol still alive. broadcast_event writes one notification line
 * to those whose events_enabled flag is set. Everything runs on the loop thread without locking.
 */
#include "socketserver/tickertalk_factory.hpp"

#include <ostream>

#include "soul/loop/buffer_range.hpp"
#include "soul/net/connection.hpp"
#include "soul/protocol/message.hpp"
#include "socketserver/tickertalk_reply.hpp"
#include "soul/log/peer_text.hpp"

tickertalk_factory::deleter::deleter(tickertalk_factory* factory, boost::weak_ptr<void> factory_alive)
    : factory_(factory), factory_alive_(factory_alive) {}

void tickertalk_factory::deleter::operator()(tickertalk_protocol* protocol) const {
    // The factory pointer is followed only while the weak copy of alive_ is unexpired, so a
    // protocol destroyed after its factory is freed without reaching the dead table.
    if (!factory_alive_.expired()) factory_->remove_protocol(protocol);
    delete protocol;
}

tickertalk_factory::tickertalk_factory(boost::shared_ptr<soul::logger_base> logger, soul::asyncore* loop,
                                       tickers_interface* registry)
    : loop_(loop), tickertalk_logger_(logger), registry_(registry), alive_(static_cast<void*>(nullptr), [](void*) {}) {}

tickertalk_factory::~tickertalk_factory() {
    // The table holds weak pointers only, so clearing it destroys no protocol.
    protocol_table_.clear();
    tickertalk_logger_.reset();
}

boost::shared_ptr<soul::base_protocol> tickertalk_factory::build_protocol() {
    SOUL_LOG(tickertalk_logger_, soul::level::lifecycle) << "Creating new tickertalk protocol.\n";
    boost::shared_ptr<tickertalk_protocol> built(new tickertalk_protocol(tickertalk_logger_, loop_, registry_),
                                                 deleter(this, alive_));
    // A connection built after the stop is stopped at once; if it has no connection yet,
    // connection_made repeats the stop and closes it then.
    if (stopped_) built->stop_serving();
    // Connection numbers are unique per protocol, so each one gets its own entry; the weak pointer
    // leaves ownership with the caller.
    protocol_table_[built->connection_number()] = built;
    return built;
}

boost::shared_ptr<soul::logger_base> tickertalk_factory::get_logger() {
    return soul::protocol_factory_base::get_logger();
}

void tickertalk_factory::stop_serving() {
    stopped_ = true;
    // Protocols built from now on receive a null registry and are stopped at once in
    // build_protocol.
    registry_ = nullptr;
    // A closing connection may leave the table while it is walked: the live ones are taken first.
    std::vector<boost::shared_ptr<tickertalk_protocol>> live;
    for (auto const& entry : protocol_table_)
        if (boost::shared_ptr<tickertalk_protocol> protocol = entry.second.lock()) live.push_back(protocol);
    for (boost::shared_ptr<tickertalk_protocol> const& protocol : live) protocol->stop_serving();
}

void tickertalk_factory::remove_protocol(tickertalk_protocol* protocol) {
    std::map<int, boost::weak_ptr<tickertalk_protocol>>::iterator found =
        protocol_table_.find(protocol->connection_number());
    // A protocol the table does not hold is only logged; nothing else changes.
    if (found == protocol_table_.end()) {
        SOUL_LOG(tickertalk_logger_, soul::level::failure) << "Internal error: Could not locate protocol.\n";
        return;
    }
    protocol_table_.erase(found);
}

void tickertalk_factory::broadcast_event(std::vector<std::string> const& fields) {
    // The renderer's hand-off sends a notification at every element, mostly with no connection
    // asking for them: the ones that asked are picked out first, and the line is built only
    // when there are some.
    std::vector<boost::weak_ptr<tickertalk_protocol>> listeners;
    for (auto const& entry : protocol_table_) {
        boost::shared_ptr<tickertalk_protocol> protocol = entry.second.lock();
        if (protocol && protocol->events_enabled()) listeners.push_back(entry.second);
    }
    if (listeners.empty()) return;
    soul::message notification;
    start_line(notification, "*");
    for (std::string const& field : fields) notification.add_field(field);
    const std::string text = notification.str();
    const std::string line = text + "\r\n";
    // Counts actual writes for the log line, whose total is the whole table size, listening or
    // not.
    int sent = 0;
    // Held weakly and looked at again before each write: a write may lose a connection.
    for (boost::weak_ptr<tickertalk_protocol> const& listener : listeners) {
        boost::shared_ptr<tickertalk_protocol> protocol = listener.lock();
        if (!protocol || !protocol->events_enabled() || protocol->get_connection() == nullptr) continue;
        // Every listener is written from the same line buffer through a range over it.
        protocol->get_connection()->write(soul::buffer_range(line.data(), static_cast<unsigned>(line.size())));
        ++sent;
    }
    if (sent > 0)
        SOUL_LOG(tickertalk_logger_, soul::level::output)
            << "Sent event to " << sent << "/" << protocol_table_.size() << ": \"" << soul::peer_text(text) << "\"\n";
}
