// karvex_client_protocol: serves one connection of a data-hub subscription: sends the request
// once connected, cuts the hub's endless answer into messages at the separator and hands each
// to the subscription's subscriber. One per connection; loop thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/net/base_protocol.hpp"
#include "soul/log/logger_base.hpp"

class karvex_client_factory;

class karvex_client_protocol final : public soul::base_protocol {
public:
    karvex_client_protocol(boost::shared_ptr<karvex_client_factory> const& factory,
                           boost::shared_ptr<soul::logger_base> const& logger);
    ~karvex_client_protocol() override;

    // Sends the subscription's request in one write.
    void connection_made() override;
    // Delivers every message whose separator has arrived, in order; the bytes after the last
    // separator wait for more. An exception of the subscriber leaves after its message was
    // consumed, so that message is never delivered twice.
    void received_data_added_to_buffer() override;
    // Logs "Connection lost" (15); the factory connects again. A connection closed by
    // unsubscribing logs "Unsubscribed; connection closed." (45) instead.
    void connection_lost() override;

    // The request the hub answers: headers first, then the request line.
    static std::string request_text(int request_id, std::string const& path);

    // Ends every message of the hub stream.
    static const std::string separator;

private:
    boost::shared_ptr<karvex_client_factory> factory_;
    boost::shared_ptr<soul::logger_base> logger_;
    // Unread bytes already searched for the separator without finding it; the next search
    // starts just before their end, so a long message is not searched again at every read.
    unsigned searched_;
};
