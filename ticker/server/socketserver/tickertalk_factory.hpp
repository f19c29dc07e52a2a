// tickertalk_factory: the tickertalk server: builds one tickertalk_protocol per accepted
// connection, keeps a table of the live ones in accept order, and broadcasts ticker
// notifications as "*" lines to those that asked for them. Loop thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/tickers_interface.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/protocol/protocol_factory_base.hpp"
#include "socketserver/tickertalk_protocol.hpp"

namespace soul {
class asyncore;
}

class tickertalk_factory : public soul::protocol_factory_base {
public:
    // Removes a protocol from the table of the factory that built it, then destroys it.
    class deleter {
    public:
        deleter(tickertalk_factory* factory, boost::weak_ptr<void> factory_alive);
        void operator()(tickertalk_protocol* protocol) const;

    private:
        tickertalk_factory* factory;  // not owned
        // Expires with the factory: a protocol that outlives it is destroyed without touching it.
        boost::weak_ptr<void> factory_alive;
    };

    // logger: the factory's own (the service passes "tickertalk"), also given to every
    // protocol. The loop and the registry are not owned; the loop is only handed on.
    tickertalk_factory(boost::shared_ptr<soul::logger_base> logger, soul::asyncore* loop, tickers_interface* registry);
    ~tickertalk_factory() override;
    tickertalk_factory(tickertalk_factory const&) = delete;
    tickertalk_factory& operator=(tickertalk_factory const&) = delete;

    // A new tickertalk_protocol, entered in the table until its last owner lets go of it.
    boost::shared_ptr<soul::base_protocol> build_protocol() override;
    // The base's logger (the loop's), which the connections log through.
    boost::shared_ptr<soul::logger_base> get_logger() override;

    // Writes "*" and the fields, plaintalk-encoded, as one line ended by CR LF to every live
    // connection that asked for notifications, in the order the connections were accepted.
    void broadcast_event(std::vector<std::string> const& fields);
    // Stops serving before the registry goes: every live connection drops the requests it has
    // not answered yet and closes once its queued replies are written; a connection accepted
    // later is closed at once.
    void stop_serving();
    // Used by the deleter only.
    void remove_protocol(tickertalk_protocol* protocol);

private:
    soul::asyncore* loop;  // not owned, not used
    boost::shared_ptr<soul::logger_base> tickertalk_logger;
    tickers_interface* registry;  // not owned; null once the server has stopped
    bool stopped_ = false;
    std::map<int, boost::weak_ptr<tickertalk_protocol>> protocol_table;
    boost::shared_ptr<void> alive;
};
