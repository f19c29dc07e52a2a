// soul::connector_impl: the state every connector keeps: the client factory, the connection it
// opened while that is open, and whether it is connecting or disconnected for good.
// Loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/client_factory_interface.hpp"
#include "soul/net/connector_base.hpp"

namespace soul {

class connection;

class connector_impl : public connector_base {
public:
    explicit connector_impl(boost::shared_ptr<client_factory_interface> factory);
    ~connector_impl() override;

    // Never connects again; an open connection closes once its output is written.
    void disconnect() override;

    // The client factory: it builds the protocol of each connection and hears of its failures
    // and losses.
    boost::shared_ptr<client_factory_interface> const& factory() const { return factory_; }
    // The connection this connector opened, while it exists; not owned.
    connection* current_connection() const { return current_connection_; }
    bool disconnected() const { return disconnected_; }
    // A connect is in progress or its connection is open.
    bool connecting() const { return connecting_; }

    // The connection this connector opened reports itself when it is made, and again when it
    // is lost or destroyed; the connector may then connect again.
    void connection_opened(connection* opened) { current_connection_ = opened; }
    void connection_ended(connection* ended) {
        if (current_connection_ != ended) return;
        current_connection_ = nullptr;
        connecting_ = false;
    }

protected:
    // A connect starts; false, changing nothing, when disconnected or already connecting.
    bool start_connecting() {
        if (disconnected_ || connecting_) return false;
        connecting_ = true;
        return true;
    }
    // The connect ended without a connection.
    void stop_connecting() { connecting_ = false; }

private:
    boost::shared_ptr<client_factory_interface> factory_;
    connection* current_connection_;
    bool disconnected_;
    bool connecting_;
};

}  // namespace soul
