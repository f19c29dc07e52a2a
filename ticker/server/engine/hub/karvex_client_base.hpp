// karvex_client_base: a ticker's data-hub client as the hub manager sees it: it opens one
// subscription per call and keeps it open until the returned handle is disconnected.
// Loop thread only.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/hub/karvex_subscriber.hpp"
#include "soul/net/connector_base.hpp"

class karvex_client_base {
public:
    // Subscribes to the first URL of the list; the subscriber receives every message. The handle
    // ends the subscription when disconnected. Throws for a URL the client cannot use.
    virtual boost::shared_ptr<soul::connector_base> subscribe(
        std::list<std::string> const& urls, boost::shared_ptr<karvex_subscriber> const& subscriber) = 0;

protected:
    ~karvex_client_base() = default;
};
