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

    boost::shared_ptr<client_factory_interface> factory;
    // The connection this connector opened, while it exists; not owned. The connection clears
    // it when it is lost or destroyed.
    connection* current_connection;
    bool disconnected;
    bool connecting;  // a connect is in progress or its connection is open
};

}  // namespace soul
