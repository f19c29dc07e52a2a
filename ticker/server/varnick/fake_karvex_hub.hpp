// The fake data hub of the exerciser: a TCP server on the fixed port 8629 that answers every
// hub request (an empty line ends one) with the whole of "sample_karvexp_response.txt" from the
// working folder, and records what it received; the recording subscriber handed to the hub
// client; the bounded waiting idiom every scenario steps its loop with. Everything runs on the
// thread of the case that owns the loop.
#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/hub/karvex_subscriber.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/protocol/protocol_factory_base.hpp"

class TickerGroup;

// The one URL through which every scenario reaches the fake hub.
extern const std::string karvex_test_url;

class karvex_factory;

// One connection to the fake hub.
class karvex_server_protocol : public soul::line_receiver {
public:
    // Counts itself in the factory's connected.
    explicit karvex_server_protocol(boost::shared_ptr<karvex_factory> const& factory);

    void connection_lost() override;
    // Records the line; an empty line is a whole request, answered with the response file.
    void line_received(const char* line, unsigned length) override;

    std::string request;  // every line received, each followed by "\n"
    bool got_request;     // an empty line has arrived
    // Held weakly: the factory holds its latest protocol, and the case holds the factory for as
    // long as its connections matter.
    boost::weak_ptr<karvex_factory> factory;
};

class karvex_factory_base : public soul::protocol_factory_base,
                            public boost::enable_shared_from_this<karvex_factory_base> {
public:
    // Connections whose protocol was built and whose loss has not been reported yet.
    int connected = 0;
};

class karvex_factory : public karvex_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override;

    // The protocol of the most recently accepted connection.
    boost::shared_ptr<karvex_server_protocol> proto;
};

// Keeps the text of the last hub message delivered to it.
class testable_subscriber : public karvex_subscriber {
public:
    void on_message(std::string const& message) override;

    std::string result;
};

// Listens on port 8629 of the loop for as long as the loop lives; throws what soul::listen_tcp
// throws when it cannot.
boost::shared_ptr<karvex_factory> start_fake_karvex_server(soul::asyncore& core);

// The waiting idiom: for attempt i = 0 to 99 the condition is tested first and the wait ends as
// soon as it holds; otherwise one loop step runs with a limit of i milliseconds. A wait that
// runs out says nothing; the checks after it do.
template <class Condition>
void wait_until(soul::asyncore& core, Condition condition) {
    for (unsigned long attempt = 0; attempt < 100; ++attempt) {
        if (condition()) return;
        core.process(attempt);
    }
}

// Waits until the group has an element to hand out.
void wait_for_next_element(TickerGroup& group, soul::asyncore& core);
