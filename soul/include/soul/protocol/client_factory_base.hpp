// soul::client_factory_base: base of client-side factories; get_logger as for server-side
// factories (a default logger is stored first when none is set). Loop's thread only.
#pragma once

#include "soul/net/client_factory_interface.hpp"
#include "soul/net/protocol_factory_with_logger.hpp"

namespace soul {

class client_factory_base : public protocol_factory_with_logger, public client_factory_interface {
public:
    boost::shared_ptr<logger_base> get_logger() override;
};

}  // namespace soul
