// KarvexTickerManager: how one ticker's groups reach the data hub: it owns the ticker's key index
// and subscribes a group by registering a group_change_integrator with the ticker's hub client.
// Held by boost::shared_ptr by the ticker and its groups; loop thread only.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/element_handler.hpp"
#include "engine/hub/karvex_client_base.hpp"
#include "engine/ticker_group_base.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/log/logger_base.hpp"

class KarvexTickerManager {
public:
    // Makes a new, empty key index.
    KarvexTickerManager(boost::shared_ptr<karvex_client_base> const& client,
                        boost::shared_ptr<soul::logger_base> const& logger);

    KarvexTickerManager(KarvexTickerManager const&) = delete;
    KarvexTickerManager& operator=(KarvexTickerManager const&) = delete;

    // Subscribes the group to the hub with the client (which uses the first URL) and returns the
    // subscription handle for the group to keep. Throws std::invalid_argument for an empty list
    // or a URL holding a control character (nothing is subscribed then), and passes on what the
    // client throws.
    boost::shared_ptr<soul::connector_base> AddManagedGroup(boost::shared_ptr<ticker_group_base> const& group,
                                                            std::list<std::string> const& urls);

    // The ticker's key index, shared by the groups' elements and the integrators.
    boost::shared_ptr<ElementHandler> const& index() const { return index_; }

private:
    boost::shared_ptr<karvex_client_base> client_;
    boost::shared_ptr<soul::logger_base> logger_;
    boost::shared_ptr<ElementHandler> index_;
};
