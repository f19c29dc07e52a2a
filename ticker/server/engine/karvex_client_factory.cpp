/*
 * Makes the protocol for each connection of one hub subscription and connects again after every
 * failed connect or lost connection, logging which of the two it was.
 */
#include "engine/karvex_client_factory.hpp"

#include <ostream>

#include <boost/make_shared.hpp>

#include "engine/karvex_client_protocol.hpp"

karvex_client_factory::karvex_client_factory(boost::shared_ptr<karvex_subscriber> const& subscriber, int request_id,
                                             std::string const& path,
                                             boost::shared_ptr<soul::logger_base> const& logger)
    : subscriber_(subscriber), client_logger_(logger), request_id_(request_id), path_(path)
{
}

boost::shared_ptr<soul::base_protocol> karvex_client_factory::build_protocol()
{
    // shared_from_this needs the factory to be owned by a boost::shared_ptr already; each protocol
    // then keeps the factory, and with it the subscriber, alive.
    return boost::make_shared<karvex_client_protocol>(shared_from_this(), client_logger_);
}

void karvex_client_factory::client_connection_failed(boost::shared_ptr<soul::connector_base> connector,
                                                     boost::shared_ptr<std::exception>)
{
    if (client_logger_ && client_logger_->should_log(log_level(20)))
        client_logger_->stream(log_level(20)) << "Failed. Reconnecting.\n";
    // The reason is not read; with a null connector nothing reconnects.
    if (connector) connector->connect();
}

void karvex_client_factory::client_connection_lost(boost::shared_ptr<soul::connector_base> connector,
                                                   boost::shared_ptr<std::exception>)
{
    if (client_logger_ && client_logger_->should_log(log_level(15)))
        client_logger_->stream(log_level(15)) << "Lost. Reconnecting.\n";
    if (connector) connector->connect();
}
