// soul::set_local_logger_from_core_if_missing: gives a factory that keeps a logger and has none
// the loop's logger. Loop's thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/net/protocol_factory_interface.hpp"

namespace soul {

class asyncore;

void set_local_logger_from_core_if_missing(boost::shared_ptr<protocol_factory_interface> factory,
                                           boost::shared_ptr<asyncore> core);

}  // namespace soul
