// soul::protocol_factory_base: base of server-side factories; its get_logger stores a default
// logger first when none is set. Loop's thread only.
#pragma once

#include "soul/net/protocol_factory_with_logger.hpp"

namespace soul {

class protocol_factory_base : public protocol_factory_with_logger {
public:
    boost::shared_ptr<logger_base> get_logger() override;
};

}  // namespace soul
