#include "engine/hub/karvex_client_factory.hpp"

#include <ostream>

#include <boost/make_shared.hpp>

#include "engine/hub/karvex_client_protocol.hpp"
#include "soul/net/tcp_connector.hpp"

karvex_client_factory::karvex_client_factory(boost::shared_ptr<soul::asyncore> const& loop,
                                             boost::shared_ptr<karvex_subscriber> const& subscriber, int request_id,
                                             std::string const& path,
                                             boost::shared_ptr<soul::logger_base> const& logger)
    : loop_(loop),
      subscriber_(subscriber),
      client_logger_(logger),
      request_id_(request_id),
      path_(path),
      connected_at_(std::chrono::steady_clock::now()),
      delivered_(false),
      unsubscribed_(false) {}

void karvex_client_factory::connection_started() {
    connected_at_ = std::chrono::steady_clock::now();
    delivered_ = false;
}

boost::shared_ptr<soul::base_protocol> karvex_client_factory::build_protocol() {
    return boost::make_shared<karvex_client_protocol>(shared_from_this(), client_logger_);
}

void karvex_client_factory::client_connection_failed(boost::shared_ptr<soul::connector_base> connector,
                                                     boost::shared_ptr<std::exception>) {
    SOUL_LOG(client_logger_, soul::level::failure) << "Failed. Reconnecting.\n";
    if (connector) connector->connect();
}

void karvex_client_factory::client_connection_lost(boost::shared_ptr<soul::connector_base> connector,
                                                   boost::shared_ptr<std::exception>) {
    // Closed by unsubscribing: nothing connects again, and the protocol has said so.
    if (unsubscribed_) return;
    SOUL_LOG(client_logger_, soul::level::connection_lost) << "Lost. Reconnecting.\n";
    if (!connector) return;
    const auto lived = std::chrono::steady_clock::now() - connected_at_;
    // A hub that accepts and closes at once must not be reconnected to at once for ever: the
    // connector counts such a connection as a failed connect, so its pause grows as after failed
    // connects in a row.
    const boost::shared_ptr<soul::tcp_connector> paced = boost::dynamic_pointer_cast<soul::tcp_connector>(connector);
    if (delivered_ || lived >= std::chrono::milliseconds(lived_long_milliseconds) || !paced) {
        connector->connect();
        return;
    }
    paced->count_short_connection();
    const unsigned long delay = soul::tcp_connector::retry_delay(paced->failures_in_a_row());
    SOUL_LOG(client_logger_, soul::level::connection)
        << "Connection ended early without a message; connecting again in " << delay << " ms\n";
    connector->connect();
}
