// karvex_client: a ticker's data-hub client: each subscription connects to the host and port
// of its URL, sends its request and passes the hub's messages to its subscriber, connecting
// again after every failure or loss until its handle is disconnected. Held by
// boost::shared_ptr by the ticker's hub manager; loop thread only.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/hub/karvex_client_base.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/log/logger_base.hpp"

class karvex_client final : public karvex_client_base {
public:
    // The first subscription gets the request id 0.
    karvex_client(boost::shared_ptr<soul::asyncore> const& loop, boost::shared_ptr<soul::logger_base> const& logger);

    karvex_client(karvex_client const&) = delete;
    karvex_client& operator=(karvex_client const&) = delete;

    // Subscribes to the first URL of the list with the next request id and returns the
    // subscription's handle over its connector, which keeps the subscription going even when
    // the handle is dropped; disconnecting the handle ends the subscription for good, and its
    // connection's close is logged as such, not as a loss. Throws std::invalid_argument for an
    // empty list, a URL holding a control character or a null subscriber, and
    // boost::bad_lexical_cast for a port that is not a decimal number; a refused subscription
    // takes no request id and connects nothing.
    boost::shared_ptr<soul::connector_base> subscribe(std::list<std::string> const& urls,
                                                      boost::shared_ptr<karvex_subscriber> const& subscriber) override;

    int next_request_id() const { return next_request_id_; }

private:
    boost::shared_ptr<soul::asyncore> loop_;
    boost::shared_ptr<soul::logger_base> logger_;
    int next_request_id_;
};
