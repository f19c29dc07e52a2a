// soul::singleton_factory: a factory that serves one and the same protocol object every time,
// for a connection made at once by a blocking connect. Loop's thread only.
#pragma once

#include <exception>

#include <boost/shared_ptr.hpp>

#include "soul/protocol/protocol_factory_base.hpp"

namespace soul {

class connector_base;

class singleton_factory : public protocol_factory_base {
public:
    singleton_factory(boost::shared_ptr<base_protocol> protocol, boost::shared_ptr<logger_base> logger);

    boost::shared_ptr<base_protocol> build_protocol() override;

    // Reports of a client factory; they do nothing.
    void client_connection_failed(boost::shared_ptr<connector_base> connector,
                                  boost::shared_ptr<std::exception> reason);
    void client_connection_lost(boost::shared_ptr<connector_base> connector, boost::shared_ptr<std::exception> reason);

private:
    boost::shared_ptr<base_protocol> protocol_;
};

}  // namespace soul
