// soul::protocol_factory_interface: makes one protocol per accepted or opened connection and
// supplies the logger for it. Loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/base_protocol.hpp"
#include "soul/log/logger_base.hpp"

namespace soul {

class protocol_factory_interface {
public:
    protocol_factory_interface() = default;
    protocol_factory_interface(protocol_factory_interface const&) = default;
    protocol_factory_interface& operator=(protocol_factory_interface const&) = default;
    virtual ~protocol_factory_interface() = default;

    virtual boost::shared_ptr<base_protocol> build_protocol() = 0;
    // Never empty.
    virtual boost::shared_ptr<logger_base> get_logger() = 0;
};

}  // namespace soul
