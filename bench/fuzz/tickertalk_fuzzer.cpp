// Fuzz target of the tickertalk command path: the bytes reach a tickertalk_protocol as its
// connection hands them over, in pieces; the registry holds real tickers, so every "on_ticker"
// request runs through the command adapter into a TickerControl, whose elements are pulled as
// its supplier pulls them after every piece. Checks: every request with a tag gets exactly one
// reply, written as one whole plaintalk line ended by CR LF whose first field is the tag.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_ticker.hpp"
#include "protocol/plaintalk_reader_check.hpp"
#include "socketserver/tickertalk_protocol.hpp"
#include "soul/net/connection.hpp"
#include "soul/protocol/plaintalk_line_length.hpp"

namespace {

// A registry of real tickers, as the service's registry keeps them, at most eight at a time.
class ticker_registry : public tickers_interface {
public:
    ticker_result AddTicker(std::string name) override {
        if (tickers.count(name) != 0) return ticker_result{false, "Ticker already exists"};
        if (tickers.size() >= 8) return ticker_result{false, "Too many tickers"};
        tickers.emplace(name, boost::make_shared<fuzz_target::ticker_under_test>(name));
        return ticker_result{true, ""};
    }
    ticker_result DeleteTicker(std::string name) override {
        if (tickers.erase(name) == 0) return ticker_result{false, "Ticker not found"};
        return ticker_result{true, ""};
    }
    boost::shared_ptr<ticker_control_interface> GetTicker(std::string name) override {
        const auto found = tickers.find(name);
        if (found == tickers.end()) return boost::shared_ptr<ticker_control_interface>();
        return found->second->ticker;
    }
    ticker_result ListTickers() override {
        std::string text;
        for (auto const& entry : tickers) text += entry.first + "\n";
        return ticker_result{true, text};
    }

    std::map<std::string, boost::shared_ptr<fuzz_target::ticker_under_test>> tickers;
};

// The connection side: keeps what the protocol writes.
class recording_connection : public soul::connection {
public:
    void write(soul::buffer_range const& data) override { writes.emplace_back(data.data, data.length); }
    void use_buffering(bool) override {}
    soul::asyncore& get_asyncore() override { throw std::logic_error("the fuzz connection has no loop"); }
    void lose_connection() override { lost = true; }
    soul::IPv4Address get_host() override { return soul::IPv4Address(); }

    std::vector<std::string> writes;
    bool lost = false;
};

// The protocol with a look at each request and the replies written while it is answered.
class checked_protocol : public tickertalk_protocol {
public:
    checked_protocol(tickers_interface* registry, recording_connection& connection)
        : tickertalk_protocol(boost::make_shared<fuzz_target::discarding_logger>(), nullptr, registry),
          connection_(connection) {}

    void process_message(std::vector<std::string>& fields) override {
        const bool tagged = !fields.empty() && !fields[0].empty();
        const std::string tag = tagged ? fields[0] : std::string();
        const std::size_t before = connection_.writes.size();
        tickertalk_protocol::process_message(fields);
        const std::size_t replies = connection_.writes.size() - before;
        if (!fault.empty()) return;
        if (replies != (tagged ? 1u : 0u)) {
            fault = std::to_string(replies) + " replies to a request tagged '" + tag + "'";
            return;
        }
        if (!tagged) return;
        std::string const& reply = connection_.writes.back();
        const std::vector<plaintalk_check::fields> read = plaintalk_check::read(reply);
        if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0 ||
            soul::plaintalk_line_length(reply) != reply.size() || read.size() != 1 || read[0].empty() ||
            read[0][0] != tag)
            fault = "the reply to the request tagged '" + tag + "' is not one line with the tag: " + reply;
    }

    std::string fault;

private:
    recording_connection& connection_;
};

}  // namespace

std::string fuzz_target::run(std::uint8_t const* data, std::size_t size) {
    ticker_run_setup setup;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t piece = piece_size(size, 97);

    ticker_registry registry;
    recording_connection connection;
    const boost::shared_ptr<checked_protocol> protocol = boost::make_shared<checked_protocol>(&registry, connection);
    protocol->set_connection(&connection);
    protocol->connection_made();
    for (std::size_t at = 0; at < bytes.size() && protocol->fault.empty(); at += piece) {
        feed_as_connection(*protocol, bytes.substr(at, piece), piece);
        for (auto const& entry : registry.tickers) {
            const std::string fault = pull_elements(*entry.second->ticker, setup.clock, 2);
            if (!fault.empty()) return entry.first + ": " + fault;
        }
    }
    protocol->connection_lost();
    protocol->set_connection(nullptr);
    return protocol->fault;
}
