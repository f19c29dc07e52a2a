/*
 * Subscribes one ticker's groups to the hub. Each call checks the URLs, logs the first one, and
 * gives the client a new group_change_integrator. That integrator merges the group's messages
 * using the one key index this manager made.
 */
#include "engine/hub/karvex_ticker_manager.hpp"

#include <ostream>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "engine/hub/group_change_integrator.hpp"
#include "engine/hub/subscribe_url.hpp"
#include "soul/log/peer_text.hpp"

KarvexTickerManager::KarvexTickerManager(boost::shared_ptr<karvex_client_base> const& client,
                                         boost::shared_ptr<soul::logger_base> const& logger)
    : client_(client), logger_(logger), index_(boost::make_shared<ElementHandler>()) {}

boost::shared_ptr<soul::connector_base> KarvexTickerManager::AddManagedGroup(
    boost::shared_ptr<ticker_group_base> const& group, std::list<std::string> const& urls) {
    if (urls.empty()) throw std::invalid_argument("No subscribe URL given");
    // The URLs are checked here, so an empty list or a bad URL throws before anything is logged or
    // any integrator is made.
    for (std::string const& url : urls) check_subscribe_url(url);
    if (!client_) throw std::logic_error("No data-hub client for the subscription");
    SOUL_LOG(logger_, soul::level::output)
        << "Adding managed group with url: " << soul::peer_text(urls.front()) << "\r\n";
    const boost::shared_ptr<group_change_integrator> integrator =
        boost::make_shared<group_change_integrator>(group, index_, logger_);
    // The client takes the integrator, and the handle it returns is what the caller keeps to end
    // the subscription.
    return client_->subscribe(urls, integrator);
}
