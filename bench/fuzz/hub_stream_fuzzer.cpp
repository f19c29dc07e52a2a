// Fuzz target of the data-hub stream: the bytes are what a hub sends on a subscription. A real
// ticker shows two hub-fed groups; each subscription's hub client protocol gets the bytes as
// its connection hands them over (the first in pieces, the second in one piece), cuts them into
// messages at the separator and merges each into its group; the ticker's elements are pulled
// as its supplier pulls them meanwhile. Then the first group is deleted and its subscription
// gets the bytes once more. Checks: both cuts give the same messages, and every delivered
// element's document reads back.
#include <string>
#include <vector>

#include "engine/hub/karvex_client_factory.hpp"
#include "fuzz_ticker.hpp"

namespace {

// Keeps every message of a subscription and passes it on to the group's own subscriber.
class recording_subscriber final : public karvex_subscriber {
public:
    explicit recording_subscriber(boost::shared_ptr<karvex_subscriber> const& group) : group_(group) {}
    void on_message(std::string const& message) override {
        messages.push_back(message);
        group_->on_message(message);
    }

    std::vector<std::string> messages;

private:
    boost::shared_ptr<karvex_subscriber> group_;
};

const char* const hub_groups[] = {
    "<group name=\"prices\"><subscribeurl>kx://127.0.0.1:7000/prices</subscribeurl>"
    "<element key=\"note\"><value label=\"text\">local note</value></element></group>",
    "<group name=\"movers\" chunking=\"2\"><subscribeurl>kx://127.0.0.1:7000/movers</subscribeurl></group>",
};

}  // namespace

std::string fuzz_target::run(std::uint8_t const* data, std::size_t size) {
    ticker_run_setup setup;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t piece = piece_size(size, 61);

    ticker_under_test hub("hub");
    TickerControl& ticker = *hub.ticker;
    for (const char* group : hub_groups)
        if (!ticker.AddGroupAfterGroup("", group)) return "a hub-fed group was refused";
    if (hub.client->subscriptions.size() != 2) return "the hub-fed groups did not subscribe";

    std::vector<boost::shared_ptr<recording_subscriber>> subscribers;
    std::vector<boost::shared_ptr<soul::base_protocol>> protocols;
    for (std::size_t i = 0; i < 2; ++i) {
        subscribers.push_back(boost::make_shared<recording_subscriber>(hub.client->subscriptions[i].subscriber));
        // No loop: only a lost connection, which never happens here, would use it.
        const boost::shared_ptr<karvex_client_factory> factory = boost::make_shared<karvex_client_factory>(
            boost::shared_ptr<soul::asyncore>(), subscribers.back(), static_cast<int>(i), "/prices",
            boost::make_shared<discarding_logger>());
        protocols.push_back(factory->build_protocol());
        protocols.back()->connection_made();
    }

    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        feed_as_connection(*protocols[0], bytes.substr(at, piece), piece);
        const std::string fault = pull_elements(ticker, setup.clock, 1);
        if (!fault.empty()) return fault;
    }
    feed_as_connection(*protocols[1], bytes, bytes.size());
    std::string fault = pull_elements(ticker, setup.clock, 4);
    if (!fault.empty()) return fault;
    if (subscribers[0]->messages != subscribers[1]->messages)
        return "the messages differ with the cut: " + std::to_string(subscribers[0]->messages.size()) +
               " in pieces of " + std::to_string(piece) + ", " + std::to_string(subscribers[1]->messages.size()) +
               " whole";

    // The first group goes; its subscription may still deliver.
    ticker.DeleteGroup("prices");
    feed_as_connection(*protocols[0], bytes, bytes.size());
    fault = pull_elements(ticker, setup.clock, 4);
    return fault;
}
