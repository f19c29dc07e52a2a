// Helpers for the TCP and protocol tests: the shared recording logger, protocols and factories
// that record what they are told, and peers on plain sockets.
// Used on the test's own thread (a peer thread only touches its own socket).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "soul/loop/asyncore.hpp"
#include "soul/protocol/client_factory_base.hpp"
#include "soul/net/connection.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/protocol/protocol.hpp"
#include "soul/protocol/protocol_factory_base.hpp"
#include "support/loopback.h"  // the loopback sockets
#include "support/recording_logger.hpp"

namespace net_test {

// A protocol that keeps what it receives and counts what it is told.
class recording_protocol : public soul::protocol {
public:
    void connection_made() override {
        ++made;
        soul::protocol::connection_made();
        if (on_made) on_made(*this);
    }
    void data_received(soul::buffer_range const& data) override {
        received.append(data.data, data.length);
        if (on_data) on_data(*this);
    }
    void connection_lost() override { ++lost; }

    void send(std::string const& text) { write(soul::buffer_range(text.data(), static_cast<unsigned>(text.size()))); }

    std::string received;
    int made = 0;
    int lost = 0;
    std::function<void(recording_protocol&)> on_data;
    std::function<void(recording_protocol&)> on_made;  // may throw, as a protocol that cannot start
};

// A factory of recording protocols on the factory base, keeping each one it built.
template <class factory_base>
class recording_protocol_builder : public factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        boost::shared_ptr<recording_protocol> built_protocol = boost::make_shared<recording_protocol>();
        if (prepare) prepare(*built_protocol);
        built.push_back(built_protocol);
        return built_protocol;
    }
    std::vector<boost::shared_ptr<recording_protocol>> built;
    std::function<void(recording_protocol&)> prepare;
};

// A server-side factory of recording protocols, keeping each one it built.
using recording_factory = recording_protocol_builder<soul::protocol_factory_base>;

// A client-side factory that keeps its reports and may act on them.
class recording_client_factory : public recording_protocol_builder<soul::client_factory_base> {
public:
    void client_connection_failed(boost::shared_ptr<soul::connector_base> connector,
                                  boost::shared_ptr<std::exception> reason) override {
        failures.push_back(reason ? reason->what() : "");
        if (on_failed) on_failed(connector);
    }
    void client_connection_lost(boost::shared_ptr<soul::connector_base> connector,
                                boost::shared_ptr<std::exception> reason) override {
        losses.push_back(reason ? reason->what() : "");
        if (on_lost) on_lost(connector);
    }

    std::vector<std::string> failures;
    std::vector<std::string> losses;
    std::function<void(boost::shared_ptr<soul::connector_base>)> on_failed;
    std::function<void(boost::shared_ptr<soul::connector_base>)> on_lost;
};

// Everything the socket receives until the peer closes (or the connection fails).
inline std::string receive_all(SOCKET s) {
    std::string all;
    char buffer[65536];
    for (;;) {
        int n = recv(s, buffer, static_cast<int>(sizeof buffer), 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// Closes the socket so that the peer sees a reset: data is left unread in it first (the peer
// must have written some).
inline void close_with_unread_data(SOCKET s) {
    char probe;
    recv(s, &probe, 1, MSG_PEEK);  // waits until the peer's bytes are there
    closesocket(s);
}

}  // namespace net_test
