#include "engine/hub/karvex_client.hpp"

#include <stdexcept>

#include <boost/make_shared.hpp>

#include "engine/hub/karvex_client_factory.hpp"
#include "engine/hub/karvex_url.hpp"
#include "engine/hub/subscribe_url.hpp"
#include "soul/net/connect_tcp.hpp"

namespace {

// The handle of one subscription: the connector's, except that disconnecting first tells the
// factory, so the closing connection is taken for the end of the subscription, not a loss.
class karvex_subscription final : public soul::connector_base {
public:
    karvex_subscription(boost::shared_ptr<soul::connector_base> const& connector,
                        boost::shared_ptr<karvex_client_factory> const& factory)
        : connector_(connector), factory_(factory) {}

    bool connect() override { return connector_->connect(); }

    void disconnect() override {
        factory_->unsubscribe();
        connector_->disconnect();
    }

private:
    boost::shared_ptr<soul::connector_base> connector_;
    boost::shared_ptr<karvex_client_factory> factory_;
};

}  // namespace

karvex_client::karvex_client(boost::shared_ptr<soul::asyncore> const& loop,
                             boost::shared_ptr<soul::logger_base> const& logger)
    : loop_(loop), logger_(logger), next_request_id_(0) {}

boost::shared_ptr<soul::connector_base> karvex_client::subscribe(
    std::list<std::string> const& urls, boost::shared_ptr<karvex_subscriber> const& subscriber) {
    if (urls.empty()) throw std::invalid_argument("No subscribe URL given");
    // The URL goes into the request's lines: no control character may reach them.
    for (std::string const& url : urls) check_subscribe_url(url);
    if (!subscriber) throw std::invalid_argument("No subscriber for the subscription");
    const karvex_url url = split_karvex_url(urls.front());
    const int id = next_request_id_++;
    const boost::shared_ptr<karvex_client_factory> factory =
        boost::make_shared<karvex_client_factory>(loop_, subscriber, id, url.path, logger_);
    return boost::make_shared<karvex_subscription>(
        soul::connect_tcp(loop_, factory, url.host, std::to_string(url.port)), factory);
}
