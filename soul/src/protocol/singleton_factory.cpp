/*
 * Protocol factory that hands every connection the one protocol object it was given when built,
 * logs through the given logger, and ignores client connection failures and losses.
 */
#include "soul/protocol/singleton_factory.hpp"

namespace soul {

singleton_factory::singleton_factory(boost::shared_ptr<base_protocol> protocol, boost::shared_ptr<logger_base> logger)
    : protocol_(std::move(protocol)) {
    set_logger(std::move(logger));
}

boost::shared_ptr<base_protocol> singleton_factory::build_protocol() {
    return protocol_;
}

void singleton_factory::client_connection_failed(boost::shared_ptr<connector_base>, boost::shared_ptr<std::exception>) {
}

void singleton_factory::client_connection_lost(boost::shared_ptr<connector_base>, boost::shared_ptr<std::exception>) {}

}  // namespace soul
