// A data-hub client for tests: it records every subscribe call (the URL list and the subscriber,
// which it keeps as a real client does) and hands out a connector that counts connects and
// disconnects. It can be told to throw instead. One test thread only.
#pragma once

#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/hub/karvex_client_base.hpp"
#include "soul/net/connector_base.hpp"

class fake_connector final : public soul::connector_base {
public:
    bool connect() override {
        ++connects;
        return true;
    }
    void disconnect() override { ++disconnects; }

    int connects = 0;
    int disconnects = 0;
};

class fake_karvex_client final : public karvex_client_base {
public:
    struct subscription {
        std::list<std::string> urls;
        boost::shared_ptr<karvex_subscriber> subscriber;
        boost::shared_ptr<fake_connector> connector;
    };

    boost::shared_ptr<soul::connector_base> subscribe(std::list<std::string> const& urls,
                                                      boost::shared_ptr<karvex_subscriber> const& subscriber) override {
        if (!failure.empty()) throw std::runtime_error(failure);
        const boost::shared_ptr<fake_connector> connector = boost::make_shared<fake_connector>();
        connector->connect();
        subscriptions.push_back(subscription{urls, subscriber, connector});
        return connector;
    }

    // Delivers a message to the subscriber of one subscription, as the client's connection does.
    void deliver(std::size_t subscription_index, std::string const& message) {
        subscriptions.at(subscription_index).subscriber->on_message(message);
    }

    // When not empty, subscribe throws std::runtime_error with this text.
    std::string failure;
    std::vector<subscription> subscriptions;
};
