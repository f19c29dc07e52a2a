/*
 * Gives a protocol factory the core's logger when the factory is one that keeps a logger and has
 * none yet; any other factory, or a null core, leaves everything as it was.
 */
#include "soul/net/set_local_logger_from_core_if_missing.hpp"

#include <boost/pointer_cast.hpp>

#include "soul/loop/asyncore.hpp"
#include "soul/net/protocol_factory_with_logger.hpp"

namespace soul {

void set_local_logger_from_core_if_missing(boost::shared_ptr<protocol_factory_interface> factory,
                                           boost::shared_ptr<asyncore> core) {
    boost::shared_ptr<protocol_factory_with_logger> keeper =
        boost::dynamic_pointer_cast<protocol_factory_with_logger>(factory);
    if (keeper && !keeper->logger() && core) keeper->set_logger(core->get_logger());
}

}  // namespace soul
