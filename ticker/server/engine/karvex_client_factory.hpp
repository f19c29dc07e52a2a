// karvex_client_factory: the client factory of one data-hub subscription: it builds the
// protocol of each connection and connects again whenever a connect fails or a connection is
// lost, until the subscription's connector is disconnected. Held by boost::shared_ptr by the
// connector and by the protocols; loop thread only.
#pragma once

#include <exception>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/karvex_subscriber.hpp"
#include "soul/client_factory_base.hpp"
#include "soul/connector_base.hpp"
#include "soul/logger_base.hpp"

class karvex_client_factory final : public soul::client_factory_base,
                                    public boost::enable_shared_from_this<karvex_client_factory>
{
public:
    // The logger is the client's: it serves this factory's lines and its protocols' lines, not
    // the connection's (which gets get_logger's).
    karvex_client_factory(boost::shared_ptr<karvex_subscriber> const& subscriber, int request_id,
                          std::string const& path, boost::shared_ptr<soul::logger_base> const& logger);

    // A new karvex_client_protocol of this subscription.
    boost::shared_ptr<soul::base_protocol> build_protocol() override;

    // Log "Failed. Reconnecting." (20) or "Lost. Reconnecting." (15) and connect again. The
    // connector paces repeated failed connects; after a loss the connect starts at once.
    void client_connection_failed(boost::shared_ptr<soul::connector_base> connector,
                                  boost::shared_ptr<std::exception> reason) override;
    void client_connection_lost(boost::shared_ptr<soul::connector_base> connector,
                                boost::shared_ptr<std::exception> reason) override;

    boost::shared_ptr<karvex_subscriber> const& subscriber() const { return subscriber_; }
    int request_id() const { return request_id_; }
    std::string const& path() const { return path_; }
    boost::shared_ptr<soul::logger_base> const& client_logger() const { return client_logger_; }

private:
    boost::shared_ptr<karvex_subscriber> subscriber_;
    boost::shared_ptr<soul::logger_base> client_logger_;
    int request_id_;
    std::string path_;
};
