// Records the ticker notifications as a tickertalk client that asked for them receives them: a
// real tickertalk_factory with one protocol whose notifications are on, attached to a
// connection that keeps what is written. One test thread only.
#pragma once

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/test/unit_test.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/tickers_interface.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "socketserver/tickertalk_protocol.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/connection.hpp"

class recording_connection : public soul::connection {
public:
    explicit recording_connection(soul::asyncore& loop) : loop_(loop) {}

    void write(soul::buffer_range const& data) override { written.append(data.data, data.length); }
    void use_buffering(bool) override {}
    soul::asyncore& get_asyncore() override { return loop_; }
    void lose_connection() override {}
    soul::IPv4Address get_host() override { return soul::IPv4Address(); }

    std::string written;

private:
    soul::asyncore& loop_;
};

struct notification_recorder {
    boost::shared_ptr<tickertalk_factory> factory;
    boost::shared_ptr<tickertalk_protocol> protocol;
    boost::shared_ptr<recording_connection> connection;

    notification_recorder(soul::asyncore& loop, tickers_interface* registry,
                          boost::shared_ptr<soul::logger_base> const& logger)
        : factory(boost::make_shared<tickertalk_factory>(logger, &loop, registry)),
          protocol(boost::dynamic_pointer_cast<tickertalk_protocol>(factory->build_protocol())),
          connection(boost::make_shared<recording_connection>(loop)) {
        protocol->set_connection(connection.get());
        // As a client that asks for the notifications does; its reply is not kept.
        std::vector<std::string> request{"1", "protocol"};
        protocol->process_message(request);
        BOOST_REQUIRE(protocol->events_enabled());
        clear();
    }
    ~notification_recorder() { protocol->set_connection(nullptr); }

    notification_recorder(notification_recorder const&) = delete;
    notification_recorder& operator=(notification_recorder const&) = delete;

    // The lines received so far, without their CR LF.
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        std::string const& all = connection->written;
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find("\r\n", start);
            if (end == std::string::npos) {
                found.push_back(all.substr(start) + "<no line end>");
                break;
            }
            found.push_back(all.substr(start, end - start));
            start = end + 2;
        }
        return found;
    }

    void clear() { connection->written.clear(); }
};
