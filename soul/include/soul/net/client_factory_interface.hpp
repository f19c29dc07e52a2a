// soul::client_factory_interface: a factory for outgoing connections, which also hears when a
// connect failed and when an established connection was lost. Loop's thread only.
#pragma once

#include <exception>

#include <boost/shared_ptr.hpp>

#include "soul/net/protocol_factory_interface.hpp"

namespace soul {

class connector_base;

class client_factory_interface : public virtual protocol_factory_interface {
public:
    // The connector may be asked to connect() again from within either report.
    virtual void client_connection_failed(boost::shared_ptr<connector_base> connector,
                                          boost::shared_ptr<std::exception> reason) = 0;
    virtual void client_connection_lost(boost::shared_ptr<connector_base> connector,
                                        boost::shared_ptr<std::exception> reason) = 0;
};

}  // namespace soul
