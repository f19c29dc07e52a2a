// karvex_client_factory: the client factory of one data-hub subscription: it builds the
// protocol of each connection and connects again whenever a connect fails or a connection is
// lost, until the subscription is ended. A connection that ends early without a message is
// followed by a growing pause, as a failed connect is. Held by boost::shared_ptr by the
// connector and by the protocols; loop thread only.
#pragma once

#include <chrono>
#include <exception>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/hub/karvex_subscriber.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/protocol/client_factory_base.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/log/logger_base.hpp"

class karvex_client_factory final : public soul::client_factory_base,
                                    public boost::enable_shared_from_this<karvex_client_factory> {
public:
    // A connection that lived at least this long is followed by a connect at once.
    static constexpr unsigned long lived_long_milliseconds = 3000;

    // The logger is the client's: it serves this factory's lines and its protocols' lines, not
    // the connection's (which gets get_logger's). The loop paces reconnects.
    karvex_client_factory(boost::shared_ptr<soul::asyncore> const& loop,
                          boost::shared_ptr<karvex_subscriber> const& subscriber, int request_id,
                          std::string const& path, boost::shared_ptr<soul::logger_base> const& logger);

    // A new karvex_client_protocol of this subscription.
    boost::shared_ptr<soul::base_protocol> build_protocol() override;

    // Log "Failed. Reconnecting." (20) or "Lost. Reconnecting." (15) and connect again. The
    // connector paces repeated failed connects. After a loss the connect starts at once when
    // the connection lived long or delivered a message; otherwise the connector counts the
    // connection as a failed connect and paces the next one as it paces those. A connection
    // closed by unsubscribing is not reported.
    void client_connection_failed(boost::shared_ptr<soul::connector_base> connector,
                                  boost::shared_ptr<std::exception> reason) override;
    void client_connection_lost(boost::shared_ptr<soul::connector_base> connector,
                                boost::shared_ptr<std::exception> reason) override;

    // From the protocol: a connection was made, and it delivered a message.
    void connection_started();
    void message_delivered() { delivered_ = true; }

    // The subscription is being ended on purpose: its connection's close is no loss.
    void unsubscribe() { unsubscribed_ = true; }
    bool unsubscribed() const { return unsubscribed_; }

    boost::shared_ptr<karvex_subscriber> const& subscriber() const { return subscriber_; }
    int request_id() const { return request_id_; }
    std::string const& path() const { return path_; }
    boost::shared_ptr<soul::logger_base> const& client_logger() const { return client_logger_; }

private:
    boost::shared_ptr<soul::asyncore> loop_;
    boost::shared_ptr<karvex_subscriber> subscriber_;
    boost::shared_ptr<soul::logger_base> client_logger_;
    int request_id_;
    std::string path_;
    std::chrono::steady_clock::time_point connected_at_;  // of the current connection
    bool delivered_;                                      // the current connection delivered a message
    bool unsubscribed_;
};
